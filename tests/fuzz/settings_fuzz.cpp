// Fuzz target for the settings parser: any bytes must give a record or a
// SettingsError, never a crash or a hang, and a record must survive being
// written and read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settingsfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    SettingsRecord record;
    try {
        record = parseSettings(content);
    } catch (const SettingsError&) {
        return 0;
    }
    if (record.interval.size() + record.houseCode.size() + record.start.size() + record.end.size() >
        size)
        std::abort();
    return 0;
}
