#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace common {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Scanned {
    double value = 0;
    std::size_t end = 0;  // index just past the number; 0 when there is none
};

// Reads sign, digits and fraction starting at `pos`. from_chars is used for the
// conversion itself because it ignores the locale, unlike strtod.
Scanned scanNumber(std::string_view text, std::size_t pos) {
    Scanned result;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t digitsStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    std::size_t digitCount = pos - digitsStart;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fractionStart = pos + 1;
        std::size_t fractionEnd = fractionStart;
        while (fractionEnd < text.size() && isDigit(text[fractionEnd])) ++fractionEnd;
        if (digitCount > 0 || fractionEnd > fractionStart) {
            digitCount += fractionEnd - fractionStart;
            pos = fractionEnd;
        }
    }
    if (digitCount == 0) return result;

    double magnitude = 0;
    const char* first = text.data() + digitsStart;
    const char* last = text.data() + pos;
    const auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too many digits for a double, or so small it underflows: a fraction
        // that small reads as zero, anything else as infinity.
        bool onlyZeros = true;
        for (const char* p = first; p != last && *p != '.'; ++p) onlyZeros = onlyZeros && *p == '0';
        magnitude = onlyZeros ? 0.0 : std::numeric_limits<double>::infinity();
    }
    result.value = negative ? -magnitude : magnitude;
    result.end = pos;
    return result;
}

template <typename Int>
std::optional<Int> roundTo(double value) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Int>::max()))) {
        return std::nullopt;
    }
    return static_cast<Int>(rounded);
}

}  // namespace

double lenientNumber(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return scanNumber(text, pos).value;
}

std::optional<double> strictNumber(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    const std::string_view trimmed = text.substr(begin, end - begin);
    const Scanned scanned = scanNumber(trimmed, 0);
    if (scanned.end == 0 || scanned.end != trimmed.size()) return std::nullopt;
    return scanned.value;
}

std::string numberText(double value) {
    if (value == 0) return "0";  // also folds -0 into 0
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Fixed notation with no precision given is the shortest text that reads
    // back as the same double; 1e300 needs 301 characters, so leave room.
    char buffer[400];
    const auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, ptr);
}

std::optional<std::int16_t> roundToInt16(double value) { return roundTo<std::int16_t>(value); }
std::optional<std::int32_t> roundToInt32(double value) { return roundTo<std::int32_t>(value); }

}  // namespace common
