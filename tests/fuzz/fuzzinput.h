#pragma once

// What the fuzz targets share: how a broken promise is told, and the input
// read from the front as the fields a target needs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// One line on standard error, then abort(), which libFuzzer reports with the
// input. The detail's control characters are shown as \xNN, so that the line
// stays one line whatever the input held.
[[noreturn]] inline void broken(const char* promise, std::string_view detail = {}) {
    std::string line = std::string("broken promise: ") + promise;
    if (!detail.empty()) line += ": ";
    for (const char c : detail) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
}

inline void require(bool kept, const char* promise, std::string_view detail = {}) {
    if (!kept) broken(promise, detail);
}

// The input field by field: bytes past its end read as zeros, or as nothing.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        // An empty input's data may be null, which string_view takes only with a size of 0.
        : m_rest(size ? reinterpret_cast<const char*>(data) : "", size) {}

    bool empty() const { return m_rest.empty(); }
    std::uint8_t byte() {
        if (m_rest.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return value;
    }
    std::string_view bytes(std::size_t count) {
        const std::string_view taken = m_rest.substr(0, std::min(count, m_rest.size()));
        m_rest.remove_prefix(taken.size());
        return taken;
    }
    std::string_view rest() { return bytes(m_rest.size()); }

private:
    std::string_view m_rest;
};

// `text` cut at every `separator`: one piece more than there are separators.
inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

}  // namespace fuzz
