#include "alertinput.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "beginchecks.h"
#include "brokertext.h"
#include "common/numbers.h"
#include "x10/x10.h"

namespace {

// Seconds of [alerts] in ms, as every count of seconds is checked; 0 as well
// where it is `zeroAllowed`.
std::optional<int> sectionSecondsMs(const QString& text, bool zeroAllowed) {
    const auto seconds = common::strictNumber(text.toStdString());
    if (!seconds) return std::nullopt;
    if (*seconds == 0 && zeroAllowed) return 0;
    return secondsMs(*seconds);
}

std::optional<bool> stateWord(const QString& word) {
    const QString lower = word.toLower();
    if (lower == QLatin1String("on") || lower == QLatin1String("true") ||
        lower == QLatin1String("1"))
        return true;
    if (lower == QLatin1String("off") || lower == QLatin1String("false") ||
        lower == QLatin1String("0"))
        return false;
    return std::nullopt;
}

}  // namespace

bool isPlainTopic(const QString& topic) {
    if (topic.isEmpty() || topic.size() > 200 || topic.startsWith(u'$')) return false;
    if (topic.contains(u'+') || topic.contains(u'#') || topic.contains(QChar(0))) return false;
    return !topic.split(u'/').contains(QString());
}

std::optional<std::pair<int, QString>> readAlertsSection(const std::vector<AlertsLine>& lines,
                                                         AlertsConfig& config) {
    int holdLine = 0;
    int minShowLine = 0;
    for (const AlertsLine& l : lines) {
        auto fault = [&](const QString& accepted) {
            return std::make_pair(l.line,
                                  QStringLiteral("%1 = %2: %3").arg(l.key, l.value, accepted));
        };
        if (l.key == QLatin1String("hold") || l.key == QLatin1String("min_show")) {
            const bool hold = l.key == QLatin1String("hold");
            int& given = hold ? holdLine : minShowLine;
            if (given != 0) {
                return std::make_pair(
                    l.line,
                    QStringLiteral("%1: given again (first on line %2)").arg(l.key).arg(given));
            }
            given = l.line;
            const auto ms = sectionSecondsMs(l.value, !hold);
            if (!ms)
                return fault(hold ? QStringLiteral("give seconds from 0.001 to 2147483.647")
                                  : QStringLiteral("give seconds from 0 to 2147483.647"));
            (hold ? config.holdMs : config.minShowMs) = *ms;
            continue;
        }
        const auto code = x10::unitCode(l.key.toStdString());
        if (!code) {
            return std::make_pair(
                l.line, QStringLiteral("%1: not a key of [alerts]; give hold, min_show, or a "
                                       "camera such as A3 = its topic")
                            .arg(l.key));
        }
        AlertSource source;
        source.house = QString(QLatin1Char(code->house));
        source.unit = code->unit;
        source.line = l.line;
        const auto bar = l.value.indexOf(u'|');
        source.topic = (bar < 0 ? l.value : l.value.left(bar)).trimmed();
        if (const QString problem = brokerTextProblem(source.topic); !problem.isEmpty())
            return fault(problem);
        if (!isPlainTopic(source.topic))
            return fault(
                QStringLiteral("give a topic without +, # or empty levels, then "
                               "optionally | and the JSON key of the state"));
        if (bar >= 0) {
            source.key = l.value.mid(bar + 1).trimmed();
            if (source.key.isEmpty() || source.key.size() > 100 || source.key.contains(u'|'))
                return fault(
                    QStringLiteral("give the JSON key of the state after |, such as "
                                   "occupancy"));
        }
        config.sources.push_back(source);
    }
    return std::nullopt;
}

std::optional<bool> alertStateOf(const QByteArray& payload, const QString& key) {
    if (key.isEmpty()) return stateWord(QString::fromUtf8(payload).trimmed());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue value = document.object().value(key);
    if (value.isBool()) return value.toBool();
    if (value.isString()) {
        const QString word = value.toString().toLower();
        if (word == QLatin1String("on")) return true;
        if (word == QLatin1String("off")) return false;
    }
    return std::nullopt;
}

CameraChoice cameraOf(const QString& text, const QString& house, int exampleUnit) {
    if (const auto unit = x10::unitNumber(text.toStdString())) return {*unit, {}};
    const auto code = x10::unitCode(text.toStdString());
    if (code && QString(QLatin1Char(code->house)) != house)
        return {0, QStringLiteral("the cameras are in house %1").arg(house)};
    if (code) return {code->unit, {}};
    return {0, QStringLiteral("give a camera such as %1%2 or %2").arg(house).arg(exampleUnit)};
}

AlertMessage parseAlertMessage(const QByteArray& payload, const QString& house, int exampleUnit) {
    const QByteArray trimmed = payload.trimmed();
    if (!trimmed.startsWith('{')) {
        const CameraChoice camera = cameraOf(QString::fromUtf8(trimmed), house, exampleUnit);
        return {camera.unit, 0, camera.refusal};
    }
    const QString shape =
        QStringLiteral("give a camera such as %1%2, or {\"camera\":\"%1%2\",\"seconds\":20}")
            .arg(house)
            .arg(exampleUnit);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {0, 0, shape};
    const QJsonObject object = document.object();
    const QJsonValue camera = object.value(QStringLiteral("camera"));
    if (!camera.isString()) return {0, 0, shape};
    const CameraChoice choice = cameraOf(camera.toString(), house, exampleUnit);
    if (!choice.refusal.isEmpty()) return {0, 0, choice.refusal};
    double seconds = 0;
    if (object.contains(QStringLiteral("seconds"))) {
        const QJsonValue value = object.value(QStringLiteral("seconds"));
        seconds = value.toDouble(-1);
        if (!value.isDouble() || (seconds != 0 && !secondsMs(seconds)))
            return {0, 0,
                    QStringLiteral("give seconds of 0 (the configured hold) or from %1 to %2")
                        .arg(kMinSeconds, 0, 'f', 3)
                        .arg(kMaxSeconds, 0, 'f', 3)};
    }
    return {choice.unit, seconds, {}};
}
