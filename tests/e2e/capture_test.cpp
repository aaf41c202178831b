// The virtual capture device, met as the service meets it: the project's
// capture session on the real system calls, in a probe preloaded like every
// program in the sandbox, each frame made a JPEG and read back. What the
// receiver shows follows the wire, the real one tolvar-send makes or one
// written ahead by the test; and the stick's faults.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "casename.h"
#include "e2efixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct Shown {
    std::uint64_t ns;
    std::string what;
    bool operator==(const Shown&) const = default;
};

// The probe's frames, and its other lines as they came.
struct ProbeRun {
    std::vector<Shown> frames;
    std::vector<std::string> lines;
};

ProbeRun probeLines(const std::string& output) {
    ProbeRun run;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word;
        Shown frame{};
        if (fields >> word && word == "frame" && fields >> frame.ns) {
            std::getline(fields >> std::ws, frame.what);
            run.frames.push_back(frame);
        }
        run.lines.push_back(line);
    }
    return run;
}

// The device's record: what it showed, frame by frame.
std::vector<Shown> recorded(const std::filesystem::path& file) {
    std::vector<Shown> shown;
    std::ifstream in(file);
    for (Shown frame{}; in >> frame.ns && std::getline(in >> std::ws, frame.what);)
        shown.push_back(frame);
    return shown;
}

// Each probe line's kind ("frame", "opened", "failed unplugged", "dropped 0"),
// a run of the same kind once.
std::vector<std::string> kindsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> kinds;
    for (const std::string& line : lines) {
        std::string kind = line.substr(0, line.find(':'));
        if (kind.rfind("frame ", 0) == 0) kind = "frame";
        if (kind.rfind("opened ", 0) == 0) kind = "opened";
        if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    }
    return kinds;
}

std::vector<std::string> runsOf(const std::vector<Shown>& frames) {
    std::vector<std::string> runs;
    for (const Shown& frame : frames)
        if (runs.empty() || runs.back() != frame.what) runs.push_back(frame.what);
    return runs;
}

class VirtualCapture : public EndToEnd {
protected:
    ProbeRun probe(std::chrono::milliseconds length,
                   const std::map<std::string, std::string>& extra = {},
                   const std::string& path = kStickByIdPath) {
        const Finished run = runProgram(box, {CAPTURE_PROBE, path, std::to_string(length.count())},
                                        env(extra), length + 10s);
        std::cout << "the probe saw:\n" << run.output;
        EXPECT_EQ(run.status, 0);
        return probeLines(run.output);
    }

    // Every whole frame the device recorded reached the probe and reads as
    // recorded after JPEG; the others were the short ones.
    void expectShownAsRecorded(const ProbeRun& run) {
        std::vector<Shown> whole;
        for (const Shown& frame : recorded(box.captureRecord())) {
            if (frame.what.find(" short") == std::string::npos) whole.push_back(frame);
        }
        EXPECT_EQ(run.frames, whole);
    }
};

// A send as the virtual transmitter records it: each bit its line down for
// 600 µs, 600 µs apart, the frame twice, or cut off after `pulses` by the
// port closing. Returns the moment its first frame ended.
std::uint64_t writeSend(std::ofstream& out, std::uint64_t at, const wire::Bytes& frame,
                        int pulses = wire::kPulsesPerSend) {
    std::uint64_t firstFrameEnd = 0;
    for (int pulse = 0; pulse < pulses; ++pulse) {
        const int bit = pulse % 40;
        const bool one = frame[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8) & 1;
        const char* line = one ? "DTR" : "RTS";
        const std::uint64_t start = at + static_cast<std::uint64_t>(pulse) * 1'200'000;
        out << start << ' ' << ::getpid() << " line /dev/ttyUSB0 " << line << " 0\n"
            << start + 600'000 << ' ' << ::getpid() << " line /dev/ttyUSB0 " << line << " 1\n";
        if (pulse == 39) firstFrameEnd = start + 600'000;
    }
    if (pulses < wire::kPulsesPerSend)
        out << at + static_cast<std::uint64_t>(pulses) * 1'200'000 << ' ' << ::getpid()
            << " close /dev/ttyUSB0 fd 5\n";
    return firstFrameEnd;
}

// When the first send on the wire had its first frame out: its 40th pulse's end.
std::uint64_t firstFrameEnd(const std::filesystem::path& record) {
    std::ifstream in(record);
    wire::PulseReader pulses;
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::uint64_t ns = 0;
        std::string pid, event, device, name;
        int level = 0;
        if (!(fields >> ns >> pid >> event >> device >> name >> level) || event != "line") continue;
        const auto pulse =
            pulses.lineChanged(ns, name == "DTR" ? wire::Line::Dtr : wire::Line::Rts, level != 0);
        if (pulse && ++count == 40) return pulse->start + pulse->width;
    }
    return 0;
}

TEST_F(VirtualCapture, ShowsBlackThenNoiseThenTheCameraTolvarSendSwitchedOn) {
    // What the stick's node is without the virtual device: /dev/null.
    struct stat node {};
    ASSERT_EQ(::stat(kStick, &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode) && node.st_rdev == makedev(1, 3));

    // Frames close together, so that one falls within the send.
    const auto fast = env({{"VIRTUALCAPTURE_FPS", "60"}});
    Program capture(box, "probe");
    ASSERT_TRUE(capture.start({CAPTURE_PROBE, kStickByIdPath, "2000"}, fast));
    std::this_thread::sleep_for(500ms);
    const Finished send =
        runProgram(box, {program("tolvar-send"), "--port", "2", "A", "2", "on"}, env());
    EXPECT_EQ(send.status, 0) << send.output;
    ASSERT_EQ(capture.wait(10s), 0) << capture.output();
    std::cout << "the probe saw:\n" << capture.output();
    const ProbeRun run = probeLines(capture.output());
    expectShownAsRecorded(run);

    EXPECT_EQ(run.lines.front(), "opened YUYV 720x480");
    ASSERT_EQ(runsOf(run.frames), (std::vector<std::string>{"black", "noise", "A2"}));
    const auto events = wire();
    ASSERT_EQ(commandsOn(events), std::vector<std::string>{"A2 On"});
    const wire::Send on = *std::find_if(events.begin(), events.end(), [](const WireEvent& e) {
                               return e.send.has_value();
                           })->send;
    const std::uint64_t heard = firstFrameEnd(box.record());
    std::uint64_t lastBlack = 0, firstNoise = 0, lastNoise = 0, firstCamera = 0;
    for (const Shown& frame : run.frames) {
        if (frame.what == "black") lastBlack = frame.ns;
        if (frame.what == "noise" && !firstNoise) firstNoise = frame.ns;
        if (frame.what == "noise") lastNoise = frame.ns;
        if (frame.what == "A2" && !firstCamera) firstCamera = frame.ns;
    }
    // From the end of the command's first frame, before the send's end.
    EXPECT_LT(lastBlack, heard);
    EXPECT_GE(firstNoise, heard);
    EXPECT_LT(firstNoise, on.end);
    // Then the receiver's 300 ms to lock on.
    EXPECT_LT(lastNoise, heard + 300'000'000);
    EXPECT_GE(firstCamera, heard + 300'000'000);
}

TEST_F(VirtualCapture, FollowsTheWireAsTheReceiverWouldEveryFrame) {
    struct Frame {
        const char* command;
        wire::Bytes bytes;
    };
    const Frame a2On{"A2 On", {0xD5, 0xAA, 0x60, 0x10, 0xAD}};
    const Frame a2Off{"A2 Off", {0xD5, 0xAA, 0x60, 0x30, 0xAD}};
    const Frame a3On{"A3 On", {0xD5, 0xAA, 0x60, 0x08, 0xAD}};
    const Frame a3Off{"A3 Off", {0xD5, 0xAA, 0x60, 0x28, 0xAD}};
    const Frame b3On{"B3 On", {0xD5, 0xAA, 0x70, 0x08, 0xAD}};
    const Frame a1On{"A1 On", {0xD5, 0xAA, 0x60, 0x00, 0xAD}};
    for (const Frame& frame : {a2On, a2Off, a3On, a3Off, b3On, a1On})
        ASSERT_EQ(wire::commandOf(frame.bytes)->text(), frame.command);

    // Written ahead: the device places each change by its wire time.
    const std::uint64_t start = monotonicNow() + 300'000'000;
    const auto at = [&](double seconds) {
        return start + static_cast<std::uint64_t>(seconds * 1e9);
    };
    constexpr std::uint64_t kLock = 300'000'000;
    std::ofstream out(box.record(), std::ios::app);
    const std::uint64_t a2 = writeSend(out, at(0.0), a2On.bytes);
    writeSend(out, at(0.5), b3On.bytes);  // another house's: no camera of ours
    const std::uint64_t mix = writeSend(out, at(0.7), a3On.bytes);
    const std::uint64_t a3 = writeSend(out, at(1.1), a2Off.bytes);
    const std::uint64_t off = writeSend(out, at(1.7), a3Off.bytes);
    // Cut off after its first frame: a receiver has heard the command whole.
    const std::uint64_t a1 = writeSend(out, at(2.0), a1On.bytes, 40);
    out.close();
    const std::vector<std::pair<std::uint64_t, std::string>> expected{
        {0, "black"},       {a2, "noise"},  {a2 + kLock, "A2"}, {mix, "mix A2 A3"}, {a3, "noise"},
        {a3 + kLock, "A3"}, {off, "black"}, {a1, "noise"},      {a1 + kLock, "A1"},
    };

    const ProbeRun run = probe(3000ms);
    expectShownAsRecorded(run);
    ASSERT_FALSE(run.frames.empty());
    for (const Shown& frame : run.frames) {
        std::string shown;
        for (const auto& [from, what] : expected)
            if (frame.ns >= from) shown = what;
        EXPECT_EQ(frame.what, shown) << "the frame of " << frame.ns;
    }
    std::vector<std::string> runs;
    for (const auto& step : expected) runs.push_back(step.second);
    EXPECT_EQ(runsOf(run.frames), runs);
}

struct FaultCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::chrono::milliseconds length;
    std::vector<std::string> kinds;  // of the probe's lines (kindsOf)
    std::string says;                // in its output
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const FaultCase kFaultCases[] = {
    {"ShortFramesAreDropped",
     {{"VIRTUALCAPTURE_SHORT", "4:3"}},
     800ms,
     {"opened", "frame", "dropped 3"},
     ""},
    {"UnpluggedTheSessionFailsAndComesBack",
     {{"VIRTUALCAPTURE_UNPLUG_AT_MS", "500:600"}},
     1800ms,
     {"opened", "frame", "failed unplugged", "open failed missing", "opened", "frame", "dropped 0"},
     "/dev/video0 went away (VIDIOC_DQBUF: No such device)"},
    {"NoAccessNamesTheGroup",
     {{"VIRTUALCAPTURE_OPEN_ERRNO", "EACCES"}},
     300ms,
     {"open failed no access", "dropped 0"},
     "belongs to group video, which this user is not in: sudo adduser"},
    {"BusySaysSo",
     {{"VIRTUALCAPTURE_OPEN_ERRNO", "EBUSY"}},
     300ms,
     {"open failed busy", "dropped 0"},
     "is in use by another program"},
};

class VirtualCaptureFault : public VirtualCapture,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(VirtualCaptureFault, AsAStickFails) {
    const FaultCase& fault = GetParam();
    const ProbeRun run = probe(fault.length, fault.environment, kStick);
    EXPECT_EQ(kindsOf(run.lines), fault.kinds);
    std::string output;
    for (const std::string& line : run.lines) output += line + "\n";
    EXPECT_NE(output.find(fault.says), std::string::npos) << output;
    expectShownAsRecorded(run);
}

INSTANTIATE_TEST_SUITE_P(Faults, VirtualCaptureFault, ::testing::ValuesIn(kFaultCases), CaseName{});

}  // namespace
}  // namespace e2e
