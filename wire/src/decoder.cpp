/*
 * Rebuilds sends from line edges. An edge goes through PulseReader, which yields a pulse when a
 * line comes back up; Decoder shifts each pulse as one bit into the send in progress and hands the
 * send over when it is full, or earlier when cut() ends it. decode() runs a whole record through
 * the same Decoder, then fills in the pauses, which depend on the following send or closing. A
 * Send yields a Command only when its halves match and commandOf() accepts the bytes.
 */
#include "wire/decoder.h"

#include <algorithm>
#include <cstdio>

namespace wire {
namespace {

// The house codes' nibbles, in the order of the letters A to P (they are not
// in alphabetical order on the air).
constexpr std::uint8_t kHouseNibbles[16] = {6, 7, 4, 5, 8, 9, 10, 11, 14, 15, 12, 13, 0, 1, 2, 3};
constexpr std::uint8_t kOffBit = 0x20;
constexpr std::uint8_t kDimByte = 0x98;
constexpr std::uint8_t kBrightByte = 0x88;

std::size_t indexOf(Line line) { return line == Line::Dtr ? 0 : 1; }

}  // namespace

std::optional<Pulse> PulseReader::lineChanged(std::uint64_t time, Line line, bool asserted) {
    auto& downSince = m_downSince[indexOf(line)];
    if (!asserted) {
        // A second de-assert keeps the first time: down at 10, again at 15, up at 30 is a pulse of
        // width 20.
        if (!downSince) downSince = time;
        return std::nullopt;
    }
    if (!downSince) return std::nullopt;
    const Pulse pulse{line, *downSince, time - *downSince};
    downSince.reset();
    return pulse;
}

std::string hexText(const Bytes& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

std::string Command::text() const {
    // Indexed by Kind, so the names must keep the enum's order.
    static constexpr const char* kNames[] = {"On", "Off", "Dim", "Bright"};
    const std::string name = kNames[static_cast<int>(kind)];
    if (kind == Kind::Dim || kind == Kind::Bright) return std::string(1, house) + " " + name;
    return std::string(1, house) + std::to_string(unit) + " " + name;
}

std::optional<Command> commandOf(const Bytes& frame) {
    if (frame[0] != 0xD5 || frame[1] != 0xAA || frame[4] != 0xAD) return std::nullopt;
    const std::uint8_t nibble = frame[2] >> 4;
    // The table holds all 16 nibble values, so the search cannot fail.
    const auto* found = std::find(std::begin(kHouseNibbles), std::end(kHouseNibbles), nibble);
    const char house = static_cast<char>('A' + (found - std::begin(kHouseNibbles)));
    const std::uint8_t b2 = frame[2] & 0x0F;
    const std::uint8_t b3 = frame[3];
    // Tested before the On/Off mask below, which would reject both bytes for their 0x80 bit.
    if (b3 == kDimByte || b3 == kBrightByte) {
        if (b2 != 0) return std::nullopt;
        return Command{house, 0, b3 == kDimByte ? Command::Kind::Dim : Command::Kind::Bright};
    }
    if ((b2 & ~0x04) != 0 || (b3 & ~(0x10 | 0x08 | 0x40 | kOffBit)) != 0) return std::nullopt;
    // The unit less one is scattered over two bytes: 64 78 gives 1 + 2 + 4 + 8 = 15, so unit 16,
    // and the 0x20 in 78 makes it Off.
    const int unit = ((b3 & 0x10) ? 1 : 0) | ((b3 & 0x08) ? 2 : 0) | ((b3 & 0x40) ? 4 : 0) |
                     ((b2 & 0x04) ? 8 : 0);
    return Command{house, unit + 1, (b3 & kOffBit) ? Command::Kind::Off : Command::Kind::On};
}

std::optional<Command> Send::command() const {
    if (!halvesAgree()) return std::nullopt;
    return commandOf(first);
}

std::string Send::frameText() const {
    if (!whole()) return "garbled: " + std::to_string(pulses) + " stray pulses";
    if (first != second) return "garbled: " + hexText(first) + " / " + hexText(second);
    return hexText(first);
}

void Decoder::lineChanged(std::uint64_t time, Line line, bool asserted) {
    if (const auto pulse = m_pulses.lineChanged(time, line, asserted)) addBit(*pulse);
}

void Decoder::addBit(const Pulse& pulse) {
    Send& s = m_send;
    if (s.pulses == 0) {
        s.start = pulse.start;
        // Seeded from the first pulse, since a shortest of 0 would win every min().
        s.shortest = s.longest = pulse.width;
    }
    Bytes& half = s.pulses < kPulsesPerSend / 2 ? s.first : s.second;
    const int bit = s.pulses % (kPulsesPerSend / 2);
    auto& byte = half[static_cast<std::size_t>(bit / 8)];
    // Earlier bits move up, so the first of eight ends as the top bit; bit 39 of a half lands in
    // byte 4.
    byte = static_cast<std::uint8_t>(byte << 1 | (pulse.line == Line::Dtr ? 1 : 0));
    s.end = pulse.start + pulse.width;
    s.shortest = std::min(s.shortest, pulse.width);
    s.longest = std::max(s.longest, pulse.width);
    if (++s.pulses < kPulsesPerSend) return;
    const Send done = s;
    // Cleared before the callback, so a callback that feeds the decoder again starts a new send.
    s = Send{};
    if (m_onSend) m_onSend(done);
}

void Decoder::cut() {
    m_pulses.reset();
    if (m_send.pulses == 0) return;
    const Send partial = m_send;
    m_send = Send{};
    if (m_onSend) m_onSend(partial);
}

std::vector<Send> decode(const std::vector<Edge>& edges) {
    std::vector<Send> sends;
    std::vector<std::uint64_t> closings;
    Decoder decoder([&](const Send& s) { sends.push_back(s); });
    for (const Edge& e : edges) {
        switch (e.kind) {
            case Edge::Kind::Dtr:
                decoder.lineChanged(e.time, Line::Dtr, e.asserted);
                break;
            case Edge::Kind::Rts:
                decoder.lineChanged(e.time, Line::Rts, e.asserted);
                break;
            case Edge::Kind::Closed:
                decoder.cut();
                closings.push_back(e.time);
                break;
        }
    }
    decoder.cut();
    for (std::size_t i = 0; i < sends.size(); ++i) {
        std::optional<std::uint64_t> next;
        if (i + 1 < sends.size()) next = sends[i + 1].start;
        for (std::uint64_t closed : closings) {
            // The first closing between this send's end and the next start wins: end 100, closed
            // 400, next 900 gives a pause of 300.
            if (closed >= sends[i].end && (!next || closed < *next)) {
                next = closed;
                break;
            }
        }
        if (next) sends[i].pauseAfter = *next - sends[i].end;
    }
    return sends;
}

}  // namespace wire
