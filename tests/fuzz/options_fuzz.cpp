// Fuzz target for rotavued's command line, with and without the window's
// settings to fall back on. Whatever the arguments, a rotation it is asked
// to run is one that can run: a port, seconds a timer takes, one house, a
// range of units with its cameras' own seconds and skips inside it and at
// least one camera left; anything else is refused with a reason. The input
// cut at NUL bytes: the settings file first, then the arguments.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "beginchecks.h"
#include "fuzzinput.h"
#include "serviceoptions.h"
#include "settingsfile.h"
#include "x10/x10.h"

namespace {

void checkRun(const ServiceConfig& config, const std::string& line) {
    fuzz::require((config.portNumber >= 1) != !config.devicePath.isEmpty(),
                  "a rotation has one port, by number or by path", line);
    fuzz::require(config.intervalMs >= 1, "a rotation's seconds are at least 1 ms", line);
    const std::string house = config.houseCode.toStdString();
    fuzz::require(house.size() == 1 && house[0] >= 'A' && house[0] <= 'P',
                  "a rotation's house code is one letter A to P", line);
    const auto first = x10::unitNumber(config.startText.toStdString());
    const auto last = x10::unitNumber(config.endText.toStdString());
    fuzz::require(first && last, "a rotation's first and last units are units 1 to 16", line);
    fuzz::require(*first <= *last, "a rotation's first unit is not above its last", line);
    for (const auto& [unit, seconds] : config.dwell) {
        fuzz::require(unit >= *first && unit <= *last,
                      "a camera's own seconds are for a unit "
                      "of the range",
                      line);
        fuzz::require(seconds >= kMinSeconds && seconds <= kMaxSeconds,
                      "a camera's own seconds are from 0.001 to 2147483.647", line);
    }
    for (const int unit : config.skipped) {
        fuzz::require(unit >= *first && unit <= *last, "a skipped unit is one of the range", line);
    }
    bool cameraLeft = false;
    for (int unit = *first; unit <= *last; ++unit) cameraLeft |= config.skipped.count(unit) == 0;
    fuzz::require(cameraLeft, "a rotation leaves at least one camera", line);
}

void check(const QStringList& args, const std::optional<SettingsRecord>& settings) {
    const ServiceRequest request = parseServiceArguments(args, settings);
    const std::string line = args.join(u' ').toStdString();
    switch (request.kind) {
        case ServiceRequest::Kind::Run:
            checkRun(request.config, line);
            break;
        case ServiceRequest::Kind::BadArguments:
            fuzz::require(!request.message.isEmpty(), "a refusal says why", line);
            break;
        case ServiceRequest::Kind::Help:
        case ServiceRequest::Kind::Version:
            fuzz::require(!request.message.isEmpty(), "--help and --version print a text", line);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::vector<std::string> pieces = fuzz::split(input.rest(), '\0');
    std::optional<SettingsRecord> settings;
    try {
        settings = parseSettings(pieces.front());
    } catch (const SettingsError&) {
        // As rotavued without a settings file: the command line alone.
    }
    QStringList args;
    for (std::size_t i = 1; i < pieces.size(); ++i) args << QString::fromStdString(pieces[i]);
    check(args, std::nullopt);
    if (settings) check(args, settings);
    return 0;
}
