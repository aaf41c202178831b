#pragma once

// What went out on the transmitter's two lines, read back: edges of DTR and
// RTS in, pulses, frames and commands out. The one reader of the wire for the
// tests, the benchmarks and the demo, so that all of them judge a send by the
// same rules: a bit is its line de-asserted and asserted again (DTR a 1, RTS a
// 0), a frame is five bytes, most significant bit first, and every send is its
// frame twice.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wire {

enum class Line : char { Dtr = 'D', Rts = 'R' };

// One bit as it went out: a line down from `start` for `width`. Times are in
// whatever unit the caller stamps edges with (counter ticks, nanoseconds).
struct Pulse {
    Line line;
    std::uint64_t start;
    std::uint64_t width;
};

// Turns edges into pulses. Only a line that went down and came back up makes
// a pulse; an edge that changes nothing is ignored.
class PulseReader {
public:
    std::optional<Pulse> lineChanged(std::uint64_t time, Line line, bool asserted);
    // Forgets lines that are down: what follows starts on a fresh port.
    void reset() { m_downSince = {}; }

private:
    std::array<std::optional<std::uint64_t>, 2> m_downSince{};
};

using Bytes = std::array<std::uint8_t, 5>;

// "D5 AA 60 00 AD"
std::string hexText(const Bytes& bytes);

struct Command {
    enum class Kind { On, Off, Dim, Bright };
    char house;  // 'A' to 'P'
    int unit;    // 1 to 16; 0 for Dim and Bright, which name no unit
    Kind kind;

    // "A1 On", "A16 Off", "A Dim", "A Bright"
    std::string text() const;
    bool operator==(const Command&) const = default;
};

// The command a frame carries; nothing for bytes the library never makes
// (a wrong header or footer, bits outside the command's fields).
std::optional<Command> commandOf(const Bytes& frame);

inline constexpr int kPulsesPerSend = 80;

struct Send {
    Bytes first{};
    Bytes second{};
    int pulses = 0;  // kPulsesPerSend for a whole send; fewer when cut off
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // the last pulse's rise
    std::uint64_t shortest = 0;
    std::uint64_t longest = 0;
    // From the end to what came next on the port: the next send's first
    // pulse, or the port closing. Only decode() knows it.
    std::optional<std::uint64_t> pauseAfter;

    bool whole() const { return pulses == kPulsesPerSend; }
    bool halvesAgree() const { return whole() && first == second; }
    // Only a whole send whose halves agree carries a command.
    std::optional<Command> command() const;
    // "D5 AA 60 00 AD"; "garbled: <first> / <second>" when the halves differ;
    // "garbled: N stray pulses" for a send cut off.
    std::string frameText() const;
};

// Reads edges as they happen and hands over each send once its last pulse is
// in. Keeps nothing but the send in progress, so it can listen for ever.
class Decoder {
public:
    explicit Decoder(std::function<void(const Send&)> onSend) : m_onSend(std::move(onSend)) {}

    void lineChanged(std::uint64_t time, Line line, bool asserted);
    // The port closed or the record ends: a send in progress is cut off and,
    // if any pulse of it went out, handed over as it is.
    void cut();

private:
    void addBit(const Pulse& pulse);

    std::function<void(const Send&)> m_onSend;
    PulseReader m_pulses;
    Send m_send;
};

// A whole record at once, with the pause after each send.
struct Edge {
    std::uint64_t time;
    enum class Kind { Dtr, Rts, Closed } kind;
    bool asserted = false;  // for Dtr and Rts
};
std::vector<Send> decode(const std::vector<Edge>& edges);

}  // namespace wire
