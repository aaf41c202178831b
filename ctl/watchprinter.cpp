/*
 * Writes what watch learns as lines of text or JSON, one per event. The rotation's signals and the
 * calls from watch each become a readable line and a JSON object, and print picks one by the mode
 * chosen at construction. The last error and the house are remembered between calls, because a
 * change signal carries only the properties that changed.
 */
#include "watchprinter.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "busnames.h"

void WatchPrinter::state(const QString& state, const QString& lastError) {
    m_lastError = lastError;
    QString line = state;
    // A rotation waits for its adapter for a reason; the line gives it.
    if (state == QLatin1String("waiting") && !lastError.isEmpty())
        line += QStringLiteral(" (last failure: %1)").arg(lastError);
    print(line, QJsonObject{{QStringLiteral("event"), QStringLiteral("state")},
                            {QStringLiteral("state"), state},
                            {QStringLiteral("lastError"), lastError}});
}

// Only the bus event is printed; the house and last error stay until a new state or change
// replaces them.
void WatchPrinter::presence(bool present) {
    print(present ? QStringLiteral("the rotation is on the session bus")
                  : QStringLiteral("no rotation on the session bus: waiting for one"),
          QJsonObject{{QStringLiteral("event"), QStringLiteral("bus")},
                      {QStringLiteral("rotation"), present}});
}

void WatchPrinter::commandSent(const QString& house, short unit, const QString& command,
                               short percent, const QString& origin) {
    // "A2 on", "A3 dim 30%", "A bright 50%" (no unit selected first).
    QString line = house;
    // Unit 0 and percent 0 mean the command has none, so the text leaves them out, while the JSON
    // object below keeps both zeros.
    if (unit != 0) line += QString::number(unit);
    line += QLatin1Char(' ') + command;
    if (percent != 0) line += QStringLiteral(" %1%").arg(percent);
    line += QStringLiteral(" (%1)").arg(origin);
    print(line, QJsonObject{{QStringLiteral("event"), QStringLiteral("command")},
                            {QStringLiteral("house"), house},
                            {QStringLiteral("unit"), unit},
                            {QStringLiteral("command"), command},
                            {QStringLiteral("percent"), percent},
                            {QStringLiteral("origin"), origin}});
}

void WatchPrinter::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList&) {
    // The properties signal is shared by every interface on the object path, so changes to others
    // are dropped.
    if (interface != QLatin1String(rotationbus::kInterface)) return;
    // Taken before the alert is handled, so that a signal with both a new house and an alert names
    // the camera by the new letter.
    m_house = changed.value(QStringLiteral("HouseCode"), m_house).toString();
    if (changed.contains(QStringLiteral("Alert"))) {
        const int unit = changed.value(QStringLiteral("Alert")).toInt();
        const QString camera = unit != 0 ? m_house + QString::number(unit) : QString();
        print(unit != 0 ? QStringLiteral("alert: ") + camera : QStringLiteral("alert over"),
              QJsonObject{{QStringLiteral("event"), QStringLiteral("alert")},
                          {QStringLiteral("camera"), camera}});
    }
    // Without a new LastError the remembered one goes along with the state, so a later "waiting"
    // can still give its reason.
    const QString error = changed.value(QStringLiteral("LastError"), m_lastError).toString();
    if (changed.contains(QStringLiteral("State"))) {
        state(changed.value(QStringLiteral("State")).toString(), error);
    } else {
        // An error that changes alone prints nothing and is kept for the next state line.
        m_lastError = error;
    }
}

// The object is taken by value so that the time can be added to it here, once for all events.
void WatchPrinter::print(const QString& line, QJsonObject object) {
    const QDateTime now = QDateTime::currentDateTime();
    if (m_json) {
        // Local time with its offset, which Qt leaves out for local time itself.
        object.insert(QStringLiteral("time"),
                      now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs));
        m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    } else {
        m_out << now.toString(QStringLiteral("HH:mm:ss")) << ' ' << line << '\n';
    }
    // A pipe to a script or a log: each line as it happens.
    m_out.flush();
}
