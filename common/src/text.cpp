/*
 * Small text helpers that change the case of ASCII letters and parse whole numbers within a range.
 */
#include "common/text.h"

#include <charconv>

namespace common {
namespace {

std::string mapLetters(std::string text, char first, char last, char target) {
    for (char& c : text) {
        // 'c' - 'a' + 'A' gives 'C'; bytes outside the range stay as they are.
        if (c >= first && c <= last) c = static_cast<char>(c - first + target);
    }
    return text;
}

}  // namespace

std::string upperCaseAscii(std::string text) { return mapLetters(std::move(text), 'a', 'z', 'A'); }
std::string lowerCaseAscii(std::string text) { return mapLetters(std::move(text), 'A', 'Z', 'a'); }

std::optional<long long> wholeNumber(std::string_view text, long long low, long long high) {
    long long value = 0;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), last, value);
    // from_chars stops at the first character that does not fit, so "12x" leaves ptr short of
    // last; a number too big for long long sets ec.
    if (text.empty() || ec != std::errc() || ptr != last || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace common
