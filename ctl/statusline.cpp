#include "statusline.h"

#include <QDBusArgument>
#include <QDateTime>
#include <QJsonArray>
#include <QStringList>
#include <algorithm>

namespace {

QString unitName(const QVariantMap& p, const char* property) {
    return p.value(QStringLiteral("HouseCode")).toString() +
           QString::number(p.value(QLatin1String(property)).toInt());
}

}  // namespace

// "running: A2 on, A3 next in 4 s": what a person wants at a glance.

QString statusLine(const QVariantMap& p) {
    const QString state = p.value(QStringLiteral("State")).toString();
    QStringList parts;
    if (p.value(QStringLiteral("CurrentUnit")).toInt() != 0) {
        parts << unitName(p, "CurrentUnit") + QStringLiteral(" on");
    }
    if (p.value(QStringLiteral("Alert")).toInt() != 0) {
        QString alert = QStringLiteral("alert: ") + unitName(p, "Alert");
        const qint64 until = p.value(QStringLiteral("AlertUntil")).toLongLong();
        if (until > 0) {
            const qint64 ms = until - QDateTime::currentMSecsSinceEpoch();
            alert += QStringLiteral(" for %1 s").arg(std::max<qint64>(0, (ms + 999) / 1000));
        }
        parts << alert;
    }
    const qint64 nextOn = p.value(QStringLiteral("NextSwitchOn")).toLongLong();
    if (state == QLatin1String("running") && p.value(QStringLiteral("NextUnit")).toInt() != 0) {
        QString next = unitName(p, "NextUnit") + QStringLiteral(" next");
        if (nextOn > 0) {
            const qint64 ms = nextOn - QDateTime::currentMSecsSinceEpoch();
            next += QStringLiteral(" in %1 s").arg(std::max<qint64>(0, (ms + 999) / 1000));
        }
        parts << next;
    }
    QString line = state;
    if (!parts.isEmpty()) line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    const QString error = p.value(QStringLiteral("LastError")).toString();
    if (!error.isEmpty()) line += QStringLiteral(" (last failure: %1)").arg(error);
    const QString mqtt = p.value(QStringLiteral("Mqtt")).toString();
    if (!mqtt.isEmpty() && mqtt != QLatin1String("off")) line += QStringLiteral("; mqtt: ") + mqtt;
    const QString video = p.value(QStringLiteral("Video")).toString();
    if (!video.isEmpty() && video != QLatin1String("off"))
        line += QStringLiteral("; video: ") + video;
    return line;
}

namespace {

// Arrays and maps arrive as D-Bus arguments still to be read: Skipped (an)
// becomes a JSON array, Dwell (a{nd}) an object keyed by unit.
QJsonValue toJson(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        if (value.metaType() == QMetaType::fromType<QList<short>>()) {
            QJsonArray array;
            for (short unit : value.value<QList<short>>()) array.append(unit);
            return array;
        }
        return QJsonValue::fromVariant(value);
    }
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() == QDBusArgument::ArrayType) {
        QJsonArray array;
        argument.beginArray();
        while (!argument.atEnd()) array.append(toJson(argument.asVariant()));
        argument.endArray();
        return array;
    }
    if (argument.currentType() == QDBusArgument::MapType) {
        QJsonObject object;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QVariant key = argument.asVariant();
            const QVariant entry = argument.asVariant();
            argument.endMapEntry();
            object.insert(key.toString(), toJson(entry));
        }
        argument.endMap();
        return object;
    }
    return QJsonValue::fromVariant(argument.asVariant());
}

}  // namespace

QJsonObject toJson(const QVariantMap& p) {
    QJsonObject object;
    for (auto it = p.begin(); it != p.end(); ++it) object.insert(it.key(), toJson(it.value()));
    return object;
}
