// Fuzz target for the payloads that raise alerts: those of
// <topic>/rotation/alert, and those of a recorder's or sensor's own topic
// (the payload itself, or a JSON object's key). Any payload gives an alert for
// a unit and seconds the rotation can hold it for, or a refusal that names no
// unit. The input's first byte is the rotation's house and first unit (the
// refusals' example), the second the length of the JSON key that follows;
// the rest is the payload.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "alertinput.h"
#include "beginchecks.h"
#include "fuzzinput.h"

namespace {

std::string shown(const QByteArray& payload) { return payload.toStdString(); }

void alertMessage(const QByteArray& payload, const QString& house, int exampleUnit) {
    const AlertMessage alert = parseAlertMessage(payload, house, exampleUnit);
    if (!alert.refusal.isEmpty()) {
        fuzz::require(alert.unit == 0, "a refused alert names no unit", shown(payload));
        return;
    }
    fuzz::require(alert.unit >= 1 && alert.unit <= 16, "an alert names a unit 1 to 16",
                  shown(payload));
    // 0 stands for the configured hold; any other count must be one a timer takes.
    const bool ownSeconds = alert.seconds >= kMinSeconds && alert.seconds <= kMaxSeconds &&
                            secondsMs(alert.seconds).has_value();
    fuzz::require(alert.seconds == 0 || ownSeconds,
                  "an alert's seconds are 0 or from 0.001 to 2147483.647", shown(payload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t rotation = input.byte();
    const QString house(QLatin1Char(static_cast<char>('A' + rotation % 16)));
    const int firstUnit = 1 + rotation / 16;
    const std::string_view key = input.bytes(input.byte() % 32);
    const std::string_view rest = input.rest();
    const QByteArray payload(rest.data(), static_cast<qsizetype>(rest.size()));

    alertMessage(payload, house, firstUnit);
    // Only that it answers: on, off or neither are all answers.
    (void)alertStateOf(payload, QString());
    (void)alertStateOf(payload, QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    return 0;
}
