#include "bridgecontext.h"

void BridgeLog::line(const QString& line) {
    QString shown;
    shown.reserve(line.size());
    for (const QChar c : line) {
        if (c.category() == QChar::Other_Control) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    m_log << shown << Qt::endl;
}

void BridgeLog::ignored(const QString& topic, const QString& why) {
    line(QStringLiteral("mqtt: ignored %1: %2").arg(topic, why));
}

void BridgeLog::refused(const QString& what, const Refusal& why) {
    if (why)
        line(QStringLiteral("mqtt: %1: %2 (%3)").arg(what, why.text, refusalKindName(why.kind)));
}
