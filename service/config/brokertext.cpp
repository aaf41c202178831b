#include "brokertext.h"

#include <mosquitto.h>

#include <QList>
#include <QStringList>

namespace {

// The characters MQTT's UTF-8 leaves out, as libmosquitto refuses them.
bool refusedCharacter(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) ||
           (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

QString brokerTextProblem(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (mosquitto_validate_utf8(utf8.constData(), static_cast<int>(utf8.size())) ==
        MOSQ_ERR_SUCCESS)
        return {};
    for (const char32_t c : text.toUcs4()) {
        if (!refusedCharacter(c)) continue;
        const QString code =
            QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
        return code +
               (c <= 0x9F ? QStringLiteral(" is a control character")
                          : QStringLiteral(" is a noncharacter")) +
               QStringLiteral(", which brokers refuse");
    }
    return QStringLiteral("it is no UTF-8 text a broker takes");
}

QString printable(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            shown += QStringLiteral("\\x") +
                     QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            shown += c;
        }
    }
    return shown;
}

bool isPublishTopic(const QString& topic) {
    const QByteArray utf8 = topic.toUtf8();
    return brokerTextProblem(topic).isEmpty() &&
           mosquitto_pub_topic_check2(utf8.constData(), static_cast<std::size_t>(utf8.size())) ==
               MOSQ_ERR_SUCCESS;
}

bool isSubscriptionFilter(const QString& filter) {
    const QByteArray utf8 = filter.toUtf8();
    return brokerTextProblem(filter).isEmpty() &&
           mosquitto_sub_topic_check2(utf8.constData(), static_cast<std::size_t>(utf8.size())) ==
               MOSQ_ERR_SUCCESS;
}

bool topicMatches(const QString& filter, const QString& topic) {
    bool matches = false;
    const QByteArray f = filter.toUtf8();
    const QByteArray t = topic.toUtf8();
    return mosquitto_topic_matches_sub(f.constData(), t.constData(), &matches) ==
               MOSQ_ERR_SUCCESS &&
           matches;
}

bool isPlainTopic(const QString& topic) {
    if (topic.isEmpty() || topic.size() > 200 || topic.startsWith(u'$')) return false;
    if (topic.contains(u'+') || topic.contains(u'#') || topic.contains(QChar(0))) return false;
    return !topic.split(u'/').contains(QString());
}
