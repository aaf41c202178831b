// tolvar-send as installed, through the virtual transmitter: the commands on
// the wire, each pulse at least its 500 µs and the pause after each send.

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

TEST_F(EndToEnd, TolvarSendReportsABusyPortAndSendsNothing) {
    // Another program holds the adapter: its exclusivity refuses the open.
    const Finished run = runProgram(box, {program("tolvar-send"), "--port", "2", "A", "1", "on"},
                                    env({{"VIRTUALPORT_FAIL_OPEN", "1:1:EBUSY"}}));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("/dev/ttyUSB0: Device or resource busy"), std::string::npos)
        << run.output;
    EXPECT_EQ(textsOf(wire()), std::vector<std::string>{"open /dev/ttyUSB0 (1:5) failed EBUSY"});
}

}  // namespace
}  // namespace e2e
