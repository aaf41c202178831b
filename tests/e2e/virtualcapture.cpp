// What the virtual capture device shows: the one receiver's picture, as the
// cameras the virtual transmitter switched on and off would make it.
//
// The wire is read from the virtual transmitter's record (VIRTUALPORT_RECORD)
// as it grows, its edges made pulses by the project's wire reader. A receiver
// acts on a frame, not on a send: a camera comes on (or goes off) when the
// first frame of its command has ended, the 40th pulse's rise, or, when that
// frame is garbled, when the second has. Only units 1 to 16 of one house
// (VIRTUALCAPTURE_HOUSE, A by default) are cameras. Changes are placed by
// their wire times, so a frame captured at a moment shows what was on then,
// whenever it is painted, and a test may write a record ahead of time.
//
// A frame shows
//   black                 with no camera on
//   noise                 for VIRTUALCAPTURE_LOCK_MS (300 by default) after
//                         one camera alone comes to be on (from none, or from
//                         two at once), while the receiver locks on to it
//   that camera's picture the test pattern (testpattern.h), recognisable
//                         after JPEG
//   a mix                 with two or more on: stripes of their pictures in
//                         turn, as two transmitters on one channel garble it

#include "virtualcapture.h"

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testpattern.h"
#include "wire/decoder.h"

namespace {

// A camera switched, at the end of the frame that switched it.
struct Change {
    std::int64_t ns;
    int unit;
    bool on;
};

// The record read as it grows, turned into changes of the cameras of `house`.
class WireFollower {
public:
    explicit WireFollower(char house) : m_house(house) {}

    // Reads what has been appended since the last call.
    void readOn(const char* file) {
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, m_offset);
            if (n <= 0) break;
            // Only whole lines: the writer appends each with one write(),
            // which a reader may still meet half done.
            const char* end = static_cast<const char*>(::memrchr(buffer, '\n', std::size_t(n)));
            if (!end) break;
            for (const char* line = buffer; line <= end;) {
                const char* eol = static_cast<const char*>(::memchr(line, '\n', end + 1 - line));
                handle(std::string(line, eol));
                line = eol + 1;
            }
            m_offset += end + 1 - buffer;
        }
        ::close(fd);
    }

    const std::vector<Change>& changes() const { return m_changes; }

private:
    void handle(const std::string& line) {
        unsigned long long ns = 0;
        int pid = 0;
        char event[32] = "", device[512] = "", name[8] = "";
        int level = 0;
        const int fields = std::sscanf(line.c_str(), "%llu %d %31s %511s %7s %d", &ns, &pid, event,
                                       device, name, &level);
        if (fields < 3) return;
        const std::string kind = event;
        if (kind == "line" && fields == 6) {
            const wire::Line which =
                std::strcmp(name, "DTR") == 0 ? wire::Line::Dtr : wire::Line::Rts;
            if (const auto pulse = m_pulses.lineChanged(ns, which, level != 0)) addBit(*pulse);
        } else if (kind == "close" || kind == "line-failed") {
            // The decoder's rule: a port closed or lost starts a send afresh.
            m_pulses.reset();
            m_bits = 0;
            m_acted = false;
        }
    }

    void addBit(const wire::Pulse& pulse) {
        auto& byte = m_frame[static_cast<std::size_t>(m_bits % 40 / 8)];
        byte = static_cast<std::uint8_t>(byte << 1 | (pulse.line == wire::Line::Dtr ? 1 : 0));
        ++m_bits;
        if (m_bits % 40 != 0) return;
        const auto command = wire::commandOf(m_frame);
        if (!m_acted && command && command->house == m_house && command->unit >= 1 &&
            (command->kind == wire::Command::Kind::On ||
             command->kind == wire::Command::Kind::Off)) {
            const auto at = static_cast<std::int64_t>(pulse.start + pulse.width);
            const Change change{at, command->unit, command->kind == wire::Command::Kind::On};
            const auto place = std::upper_bound(
                m_changes.begin(), m_changes.end(), at,
                [](std::int64_t ns, const Change& other) { return ns < other.ns; });
            m_changes.insert(place, change);
            m_acted = true;
        }
        if (m_bits == wire::kPulsesPerSend) {
            m_bits = 0;
            m_acted = false;
        }
    }

    const char m_house;
    off_t m_offset = 0;
    wire::PulseReader m_pulses;
    wire::Bytes m_frame{};
    int m_bits = 0;        // of the send going out
    bool m_acted = false;  // on one of its frames already
    std::vector<Change> m_changes;
};

struct Shown {
    std::vector<int> cameras;  // on, in order of their numbers
    bool locking = false;      // one alone, not yet locked on to
};

Shown shownAt(const std::vector<Change>& changes, std::int64_t ns, std::int64_t lockNs) {
    std::set<int> on;
    std::int64_t aloneSince = 0;
    for (const Change& change : changes) {
        if (change.ns > ns) break;
        const std::size_t before = on.size();
        if (change.on)
            on.insert(change.unit);
        else
            on.erase(change.unit);
        // A camera alone, come from none or from a mix: the receiver locks anew.
        if (on.size() == 1 && before != 1) aloneSince = change.ns;
    }
    Shown shown;
    shown.cameras.assign(on.begin(), on.end());
    shown.locking = on.size() == 1 && ns - aloneSince < lockNs;
    return shown;
}

class Scene {
public:
    Scene() {
        const char* house = std::getenv("VIRTUALCAPTURE_HOUSE");
        m_house = house && *house ? static_cast<char>(std::toupper(*house)) : 'A';
        const char* lock = std::getenv("VIRTUALCAPTURE_LOCK_MS");
        m_lockNs = (lock ? std::atoll(lock) : 300) * 1'000'000;
        m_wire = std::make_unique<WireFollower>(m_house);
    }

    std::string paint(std::int64_t ns, bool uyvy, int width, int height, int line,
                      std::uint8_t* frame) {
        if (const char* record = std::getenv("VIRTUALPORT_RECORD")) m_wire->readOn(record);
        const Shown shown = shownAt(m_wire->changes(), ns, m_lockNs);
        const std::size_t size = static_cast<std::size_t>(line) * height;
        if (shown.cameras.empty()) {
            const std::array<std::uint8_t, 4> black =
                uyvy ? std::array<std::uint8_t, 4>{128, 16, 128, 16}
                     : std::array<std::uint8_t, 4>{16, 128, 16, 128};
            for (std::size_t i = 0; i + 4 <= size; i += 4) std::memcpy(frame + i, black.data(), 4);
            return "black";
        }
        if (shown.locking) {
            // Snow, another each frame.
            std::uint64_t state = static_cast<std::uint64_t>(ns) | 1;
            for (std::size_t i = 0; i < size; ++i) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                frame[i] = static_cast<std::uint8_t>(state);
            }
            return "noise";
        }
        std::string what = shown.cameras.size() > 1 ? "mix" : "";
        for (int camera : shown.cameras)
            what += (what.empty() ? "" : " ") + std::string(1, m_house) + std::to_string(camera);
        // Stripes of an even height, so that blending a frame's two fields
        // never mixes two pictures in one line.
        constexpr int kStripe = 32;
        for (int y = 0; y < height; ++y) {
            const int camera =
                shown.cameras[static_cast<std::size_t>(y / kStripe) % shown.cameras.size()];
            const std::vector<std::uint8_t>& picture = pictureOf(camera, uyvy, width, height, line);
            std::memcpy(frame + static_cast<std::size_t>(y) * line,
                        picture.data() + static_cast<std::size_t>(y) * line,
                        static_cast<std::size_t>(line));
        }
        return what;
    }

private:
    const std::vector<std::uint8_t>& pictureOf(int camera, bool uyvy, int width, int height,
                                               int line) {
        Picture& cached = m_pictures[static_cast<std::size_t>(camera - 1)][uyvy ? 1 : 0];
        if (cached.width != width || cached.height != height || cached.line != line) {
            cached = {width, height, line,
                      fakes::cameraPicture422(camera, width, height, uyvy, line)};
        }
        return cached.bytes;
    }

    struct Picture {
        int width = 0;
        int height = 0;
        int line = 0;
        std::vector<std::uint8_t> bytes;
    };

    char m_house = 'A';
    std::int64_t m_lockNs = 0;
    std::unique_ptr<WireFollower> m_wire;
    std::array<std::array<Picture, 2>, 16> m_pictures;
};

}  // namespace

extern "C" size_t virtualcapture_jpeg(const uint8_t* frame, uint32_t width, uint32_t height,
                                      uint32_t bytes_per_line, uint8_t* jpeg, size_t capacity) {
    try {
        // Planar 4:2:2, as TurboJPEG takes YUV, from the packed YUYV.
        const std::size_t w = width, h = height, half = w / 2;
        std::vector<std::uint8_t> y(w * h), u(half * h), v(half * h);
        for (std::size_t row = 0; row < h; ++row) {
            const std::uint8_t* in = frame + row * bytes_per_line;
            for (std::size_t x = 0; x < half; ++x) {
                y[row * w + 2 * x] = in[4 * x];
                u[row * half + x] = in[4 * x + 1];
                y[row * w + 2 * x + 1] = in[4 * x + 2];
                v[row * half + x] = in[4 * x + 3];
            }
        }
        const unsigned char* planes[] = {y.data(), u.data(), v.data()};
        const int strides[] = {static_cast<int>(w), static_cast<int>(half), static_cast<int>(half)};
        tjhandle handle = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        const int failed =
            tjCompressFromYUVPlanes(handle, planes, static_cast<int>(w), strides,
                                    static_cast<int>(h), TJSAMP_422, &out, &size, 85, 0);
        tjDestroy(handle);
        // SOI, then the comment, then the rest as it came.
        static constexpr char kComment[] = VC_JPEG_COMMENT;
        const std::size_t commentSize = 4 + sizeof kComment - 1;
        std::size_t written = 0;
        if (!failed && size > 2 && size + commentSize <= capacity) {
            const std::uint8_t marker[] = {0xff, 0xfe, 0,
                                           static_cast<std::uint8_t>(commentSize - 2)};
            std::memcpy(jpeg, out, 2);
            std::memcpy(jpeg + 2, marker, 4);
            std::memcpy(jpeg + 6, kComment, sizeof kComment - 1);
            std::memcpy(jpeg + 2 + commentSize, out + 2, size - 2);
            written = size + commentSize;
        }
        tjFree(out);
        return written;
    } catch (...) {
        return 0;
    }
}

extern "C" void virtualcapture_paint(int64_t ns, int uyvy, uint32_t width, uint32_t height,
                                     uint32_t bytes_per_line, uint8_t* frame, char* what,
                                     size_t what_size) {
    std::string shown = "?";
    try {
        // Made on first use, never destroyed: a program's exit must not pull
        // it from under a frame still being painted on another thread.
        static Scene* scene = new Scene;
        shown = scene->paint(ns, uyvy != 0, static_cast<int>(width), static_cast<int>(height),
                             static_cast<int>(bytes_per_line), frame);
    } catch (...) {
        // Nothing may be thrown into the program the library is loaded in.
    }
    std::snprintf(what, what_size, "%s", shown.c_str());
}
