#include "alertinput.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "beginchecks.h"
#include "common/numbers.h"
#include "x10/x10.h"

namespace {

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
