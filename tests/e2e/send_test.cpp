// tolvar-send as installed, through the virtual transmitter: the commands on
// the wire, each pulse at least its 500 µs and the pause after each send.

#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "casename.h"
#include "e2efixture.h"

namespace e2e {
namespace {

struct SendCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> wire;
};
void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

const SendCase kSendCases[] = {
    {"OnByNumber", {"--port", "2", "A", "1", "on"}, {"A1 On"}},
    {"OffUnit16HouseP", {"--port", "2", "p", "16", "off"}, {"P16 Off"}},
    {"DimHalfSelectsTheUnitFirst",
     {"--port", "2", "C", "dim", "50", "--unit", "3"},
     {"C3 On", "C Dim", "C Dim", "C Dim", "C Dim"}},
    {"BrightOneStep", {"--port", "2", "A", "bright", "1"}, {"A Bright"}},
    {"OnByItsByIdLink", {"--port", kByIdPath, "B", "2", "on"}, {"B2 On"}},
};

class TolvarSend : public EndToEnd, public ::testing::WithParamInterface<SendCase> {};

TEST_P(TolvarSend, PutsTheCommandOnTheWire) {
    std::vector<std::string> argv{program("tolvar-send")};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const Finished run = runProgram(box, argv, env());
    EXPECT_EQ(run.status, 0) << run.output;

    const auto events = wire();
    EXPECT_EQ(commandsOn(events), GetParam().wire);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().text, "open /dev/ttyUSB0 (1:5)");
    EXPECT_EQ(events.back().text, "close");
    for (const WireEvent& e : events) {
        if (!e.send) continue;
        // Minimums only: a loaded machine stretches pulses, never shortens them.
        EXPECT_GE(e.send->shortest, 500'000u) << e.text;
        ASSERT_TRUE(e.send->pauseAfter) << e.text;
        EXPECT_GE(*e.send->pauseAfter, 600'000'000u) << e.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, TolvarSend, ::testing::ValuesIn(kSendCases), CaseName{});

TEST_F(EndToEnd, ASecondTolvarSendFindsThePortBusyAndTheFirstGoesOnUndisturbed) {
    Program first(box, "first");
    ASSERT_TRUE(first.start(
        {program("tolvar-send"), "--port", "2", "C", "dim", "50", "--unit", "3"}, env()));
    // Once the first holds the port (its first send is out), a second one tries.
    for (int i = 0; i < 300 && commandsOn(readWire(box.record())).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Finished second =
        runProgram(box, {program("tolvar-send"), "--port", "2", "A", "1", "on"}, env());
    EXPECT_EQ(first.wait(std::chrono::seconds(8)), 0) << first.output();

    EXPECT_NE(second.status, 0);
    EXPECT_NE(second.output.find("/dev/ttyUSB0: Device or resource busy"), std::string::npos)
        << second.output;
    const auto events = wire();
    EXPECT_EQ(commandsOn(events),
              (std::vector<std::string>{"C3 On", "C Dim", "C Dim", "C Dim", "C Dim"}));
    int refused = 0;
    for (const WireEvent& e : events) refused += e.text == "open /dev/ttyUSB0 (1:5) failed EBUSY";
    EXPECT_EQ(refused, 1);
}

// A program that only locks the port (a lock utility, a terminal program)
// keeps the tty as it was: a tolvar-send that finds the lock taken backs out
// before it makes the tty exclusive, so a failed open never leaves the tty
// exclusive under the program that still uses it.
TEST_F(EndToEnd, ASendThatFindsThePortLockedNeverMakesItExclusive) {
    Program holder(box, "holder");
    ASSERT_TRUE(holder.start({"/usr/bin/flock", kAdapter, "/bin/sleep", "5"}, env()));
    auto recordText = [&] {
        std::ifstream in(box.record());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int i = 0; i < 300 && recordText().find(" lock /dev/ttyUSB0 ok") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(recordText().find(" lock /dev/ttyUSB0 ok"), std::string::npos) << recordText();

    const Finished send =
        runProgram(box, {program("tolvar-send"), "--port", "2", "A", "1", "on"}, env());
    holder.signal(SIGTERM);
    EXPECT_EQ(send.status, 1);
    EXPECT_NE(send.output.find("/dev/ttyUSB0: Device or resource busy: another program is using "
                               "the port"),
              std::string::npos)
        << send.output;
    EXPECT_EQ(recordText().find(" exclusive "), std::string::npos) << recordText();
    EXPECT_TRUE(commandsOn(wire()).empty());
}

}  // namespace
}  // namespace e2e
