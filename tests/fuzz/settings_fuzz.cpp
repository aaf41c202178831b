// Fuzz target for the settings file. Any bytes read as a file must give a
// record or a SettingsError, never a crash or a hang. The same bytes taken as
// the values Exit saves must be written as a line that reads back to them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "settingsfile.h"

namespace {

void parseAnything(std::string_view content) {
    SettingsRecord record;
    try {
        record = parseSettings(content);
    } catch (const SettingsError&) {
        return;
    }
    if (record.interval.size() + record.houseCode.size() + record.start.size() + record.end.size() >
        content.size())
        std::abort();
}

// Takes the next sizeof(T) bytes, zeros where the input has run out.
template <typename T>
T take(std::string_view& bytes) {
    unsigned char raw[sizeof(T)] = {};
    const std::size_t n = std::min(bytes.size(), sizeof(T));
    // An empty input's data() may be null, which memcpy must not be given.
    if (n > 0) std::memcpy(raw, bytes.data(), n);
    bytes.remove_prefix(n);
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// A box shows the field's text and the next Exit writes its lenient number,
// so a finite number must come back exactly; infinity and NaN as their names.
void checkNumber(double written, const std::string& read) {
    if (read != common::numberText(written)) std::abort();
    if (std::isfinite(written) && common::lenientNumber(read) != written) std::abort();
}

void roundTrip(std::string_view bytes) {
    SettingsValues values;
    values.comPort = take<std::int16_t>(bytes);
    values.interval = take<double>(bytes);
    values.start = take<double>(bytes);
    values.end = take<double>(bytes);
    values.houseCode = std::string(bytes);

    const std::string line = formatSettings(values);
    SettingsRecord record;
    try {
        record = parseSettings(line);
    } catch (const SettingsError&) {
        std::abort();
    }
    const bool hasOption = values.comPort >= 1 && values.comPort <= kPortOptions;
    if (record.portIndex != (hasOption ? values.comPort - 1 : -1)) std::abort();
    checkNumber(values.interval, record.interval);
    checkNumber(values.start, record.start);
    checkNumber(values.end, record.end);

    // The house code without what the reader refuses, cut only where the line
    // would otherwise grow past the limit.
    std::string expected;
    for (const char c : values.houseCode) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && c != '"') expected += c;
    }
    if (expected.compare(0, record.houseCode.size(), record.houseCode) != 0) std::abort();
    const bool cut = record.houseCode.size() < expected.size();
    const std::size_t lineLength = line.size() - 2;  // without CR LF
    // A cut leaves at most the three bytes of a split character unused.
    if (cut && lineLength + 3 < kMaxSettingsLine) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    parseAnything(bytes);
    roundTrip(bytes);
    return 0;
}
