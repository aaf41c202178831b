#include "camerarule.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "casename.h"

namespace {

using x10::Command;

x10::UnitCommand cmd(const std::string& text) {
    // "A3 on", "A dim 50", "A3 dim 50", "B2 off"
    std::istringstream in(text);
    std::string code, word;
    // Has to start at 0: in "A3 on" the word ends the text, and an extraction that begins at the
    // end of the stream leaves its variable untouched.
    int percent = 0;
    in >> code >> word >> percent;
    x10::UnitCommand command;
    command.house = code[0];
    // "A3" gives unit 3; a bare "A" gives unit 0, a command that names no unit.
    command.unit = code.size() > 1 ? std::stoi(code.substr(1)) : 0;
    command.command = *x10::commandNamed(word);
    command.percent = percent;
    return command;
}

std::string text(const x10::UnitCommand& c) {
    // The inverse of cmd(): unit 0 is left out, so house A, unit 0, dim 10 comes back as "A dim
    // 10".
    std::string t = c.house + (c.unit ? std::to_string(c.unit) : std::string()) + ' ' +
                    x10::commandWord(c.command);
    if (c.percent) t += ' ' + std::to_string(c.percent);
    return t;
}

struct RuleCase {
    const char* name;
    std::vector<std::string> before;  // what went out earlier
    bool rotating;
    bool fromOutside;
    std::vector<std::string> job;
    std::vector<std::string> planned;  // empty with a refusal
    const char* refusal;
    std::vector<int> maybeOn = {};  // left on by an earlier run, for all anyone knows
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class Rule : public testing::TestWithParam<RuleCase> {};

// The cameras are A1 to A4, and A9, which an alert brings.
TEST_P(Rule, SwitchesTheCameraOnOffBeforeAnotherComesOn) {
    const RuleCase& c = GetParam();
    CameraRule rule;
    rule.setCameras(CameraSet{'A', {1, 4}, {9}}, c.rotating);
    UnitModel units;
    units.setMaybeOn('A', c.maybeOn);
    for (const std::string& sent : c.before) units.sent(cmd(sent), rule.cameras());
    std::vector<x10::UnitCommand> job;
    for (const std::string& command : c.job) job.push_back(cmd(command));
    const CameraRule::Plan plan = rule.plan(job, c.fromOutside, units);
    std::vector<std::string> planned;
    for (const auto& command : plan.commands) planned.push_back(text(command));
    EXPECT_EQ(planned, c.planned);
    EXPECT_EQ(plan.refusal, c.refusal);
}

const RuleCase kRules[] = {
    {"AStepAfterItsOff", {"A1 on", "A1 off"}, true, false, {"A2 on"}, {"A2 on"}, ""},
    {"AStepWithTheLastCameraStillOn", {"A1 on"}, true, false, {"A2 on"}, {"A1 off", "A2 on"}, ""},
    {"ShowOfTheCameraOn", {"A2 on"}, true, false, {"A2 on"}, {"A2 on"}, ""},
    {"AnOnFromOutsideWhileRotating",
     {},
     true,
     true,
     {"A3 on"},
     {},
     "Unit 3 is one of the rotating cameras: use Show to look at it."},
    {"ADimThatSelectsACameraWhileRotating",
     {"A1 on"},
     true,
     true,
     {"A2 dim 10"},
     {},
     "Unit 2 is one of the rotating cameras: use Show to look at it."},
    {"AnOffFromOutsideWhileRotating", {"A1 on"}, true, true, {"A1 off"}, {"A1 off"}, ""},
    {"ADimWithoutAUnitSelectsNothing", {"A1 on"}, true, true, {"A dim 10"}, {"A dim 10"}, ""},
    {"AnotherHouse", {"A1 on"}, true, true, {"B1 on"}, {"B1 on"}, ""},
    {"AUnitOutsideTheRange", {"A1 on"}, true, true, {"A5 on"}, {"A5 on"}, ""},
    {"AnOnFromOutsideWhileStopped", {"A2 on"}, false, true, {"A3 on"}, {"A2 off", "A3 on"}, ""},
    {"ADimFromOutsideWhileStopped",
     {"A2 on"},
     false,
     true,
     {"A3 bright 50"},
     {"A2 off", "A3 bright 50"},
     ""},
    {"EveryCameraLeftOnGoesOff",
     {"A1 on", "A2 dim 10", "A4 on"},
     false,
     false,
     {"A3 on"},
     {"A1 off", "A2 off", "A4 off", "A3 on"},
     ""},
    {"ALampOfTheHouseIsNoCamera", {"A6 on"}, false, false, {"A3 on"}, {"A3 on"}, ""},
    {"TwoOnsInOneJob", {}, false, false, {"A1 on", "A2 on"}, {"A1 on", "A1 off", "A2 on"}, ""},
    // An alert's camera outside the range is a camera all the same.
    {"AStepWhileAnAlertsCameraIsOn", {"A9 on"}, true, false, {"A2 on"}, {"A9 off", "A2 on"}, ""},
    {"AnAlertsCameraWhileARangeCameraIsOn",
     {"A1 on"},
     true,
     false,
     {"A9 on"},
     {"A1 off", "A9 on"},
     ""},
    {"AnOnFromOutsideWhileStoppedWithAnAlertsCameraOn",
     {"A9 on"},
     false,
     true,
     {"A1 on"},
     {"A9 off", "A1 on"},
     ""},
    {"AnAlertsCameraFromOutsideWhileRotating",
     {"A1 on"},
     true,
     true,
     {"A9 on"},
     {},
     "Unit 9 is one of the alerts' cameras: raise an alert to look at it."},
    // Nothing tells what an earlier run left on: each may be, and goes off first.
    {"TheFirstOnAfterAStartWithNothingKnown",
     {},
     true,
     false,
     {"A1 on"},
     {"A2 off", "A3 off", "A4 off", "A9 off", "A1 on"},
     "",
     {1, 2, 3, 4, 9}},
    {"ACameraMaybeOnIsKnownOnceItsOffWentOut",
     {"A4 off", "A9 off"},
     true,
     false,
     {"A1 on"},
     {"A2 off", "A3 off", "A1 on"},
     "",
     {1, 2, 3, 4, 9}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Rule, testing::ValuesIn(kRules), CaseName());

TEST(CameraRule, KnowsWhatIsOnFromWhatWentOut) {
    CameraRule rule;
    rule.setCameras(CameraSet{'A', {1, 4}, {}}, true);
    UnitModel units;
    const auto sent = [&](const char* command) { units.sent(cmd(command), rule.cameras()); };
    sent("A2 on");
    sent("A3 dim 20");
    sent("A6 on");
    EXPECT_EQ(rule.camerasOn(units), (std::vector<int>{2, 3}));
    EXPECT_TRUE(units.isOn('A', 6));
    sent("A2 off");
    // A camera ignores a dim for no unit, as an appliance module does.
    sent("A dim 20");
    EXPECT_EQ(rule.camerasOn(units), (std::vector<int>{3}));
    // A camera left on is known after the range changes too.
    rule.setCameras(CameraSet{'A', {5, 6}, {}}, false);
    EXPECT_EQ(rule.camerasOn(units), (std::vector<int>{6}));
    rule.setCameras(CameraSet{'A', {1, 3}, {}}, false);
    EXPECT_EQ(rule.camerasOn(units), (std::vector<int>{3}));
    // An alert's camera is one as the range's are; one that may be on is not known on.
    sent("A9 on");
    rule.setCameras(CameraSet{'A', {1, 3}, {9}}, false);
    units.setMaybeOn('A', {1});
    EXPECT_EQ(rule.camerasOn(units), (std::vector<int>{3, 9}));
}

}  // namespace
