// The camera rotation as the user runs it: Begin, then the two timers taking
// turns. The timers' ticks are called directly, so no test waits for them.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>

#include "casename.h"
#include "formfixture.h"

namespace {

struct Step {
    std::string command;  // what the step sent
    const char* dcAfter;  // the next unit to switch on, afterwards
};

struct RotationCase {
    const char* name;
    const char* start;
    const char* end;
    std::vector<Step> steps;  // alternately switch-off and switch-on
};

// Test names and failure reports show the row by its name.
void PrintTo(const RotationCase& row, std::ostream* os) { *os << row.name; }

const RotationCase kRotations[] = {
    {"OneToThree",
     "1",
     "3",
     {{"Off 3", "1"},
      {"On 1", "2"},
      {"Off 1", "2"},
      {"On 2", "3"},
      {"Off 2", "3"},
      {"On 3", "1"},
      {"Off 3", "1"},
      {"On 1", "2"}}},
    {"FourToFour", "4", "4", {{"Off 4", "4"}, {"On 4", "4"}, {"Off 4", "4"}, {"On 4", "4"}}},
    // The starting unit typed with a leading zero still means unit 1: the
    // first switch-off is the last unit, not unit 0 (which X10 reads as 16).
    {"LeadingZeroStart",
     "01",
     "2",
     {{"Off 2", "1"}, {"On 1", "2"}, {"Off 1", "2"}, {"On 2", "1"}, {"Off 2", "1"}}},
    {"SixteenToSixteen", "16", "16", {{"Off 16", "16"}, {"On 16", "16"}}},
};

class Rotation : public FormFixture, public testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, SwitchesEachCameraOffThenTheNextOn) {
    const RotationCase& c = GetParam();
    fill("5", "A", c.start, c.end);
    choosePort(0);
    begin();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_TRUE(clock.isActive("Timer1"));
    EXPECT_EQ(clock.dueIn("Timer1"), 5000);
    EXPECT_FALSE(clock.isActive("Timer3"));

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const bool offStep = i % 2 == 0;
        if (offStep) {
            switchOff();
        } else {
            switchOn();
        }
        expected.push_back(c.steps[i].command);
        EXPECT_EQ(commands(), expected) << "after step " << i;
        EXPECT_EQ(std::to_string(form->rotation().upcomingUnit()), c.steps[i].dcAfter)
            << "after step " << i;
        // Exactly one step is pending at a time.
        EXPECT_EQ(clock.isActive("Timer1"), !offStep) << "after step " << i;
        EXPECT_EQ(clock.isActive("Timer3"), offStep) << "after step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, Rotation, testing::ValuesIn(kRotations), CaseName());

TEST_F(FormFixture, SwitchOnFollowsSwitchOffByHalfASecond) {
    fill("5", "A", "1", "2");
    choosePort(0);
    begin();
    switchOff();
    EXPECT_EQ(clock.dueIn("Timer3"), 500);
}

TEST_F(FormFixture, FractionalSecondsGiveMilliseconds) {
    fill("2.5", "A", "1", "2");
    choosePort(0);
    begin();
    EXPECT_EQ(clock.dueIn("Timer1"), 2500);
}

TEST_F(FormFixture, LowerCaseHouseIsSentUpperCase) {
    fill("5", "c", "1", "2");
    choosePort(0);
    begin();
    switchOff();
    EXPECT_EQ(fakes::sentFrames(port), std::vector<std::string>{"D5 AA 40 30 AD"});
    EXPECT_EQ(form->rotation().houseCode(), "C");
}

TEST_F(FormFixture, UnitTextsAreReadLeniently) {
    fill("5", "A", " 3", "3x");
    choosePort(0);
    begin();
    ASSERT_TRUE(messages.empty());
    switchOff();
    switchOn();
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 3", "On 3"}));
}

TEST_F(FormFixture, BeginOpensTheChosenPort) {
    fill("5", "A", "1", "2");
    choosePort(1);
    begin();
    EXPECT_EQ(port.portNumber(), 2);
    EXPECT_TRUE(port.portOpen());
}

struct InitFailureCase {
    const char* name;
    int number;
    const char* description;
    bool dialoutHint;
};

// Test names and failure reports show the row by its name.
void PrintTo(const InitFailureCase& row, std::ostream* os) { *os << row.name; }

const InitFailureCase kInitFailures[] = {
    {"MissingPermission", 13, "/dev/ttyUSB0: Permission denied", true},
    {"MissingAdapter", TOLVAR_ERR_NO_PORT, "no serial port 2 on this computer", false},
    {"PortInUse", 16, "/dev/ttyUSB0: Device or resource busy: another program is using the port",
     false},
};

class BeginWithFailingInit : public FormFixture,
                             public testing::WithParamInterface<InitFailureCase> {};

TEST_P(BeginWithFailingInit, WarnsThenRunsTheTimersWithoutSending) {
    const InitFailureCase& c = GetParam();
    port.failOn("setPortOpen", c.number, c.description);
    fill("5", "A", "1", "2");
    choosePort(1);
    begin();

    ASSERT_EQ(messages.size(), 1u);
    const QString text = messages[0].text;
    EXPECT_TRUE(text.startsWith("Error initializing TOLVAR\n" + QString(c.description)))
        << text.toStdString();
    EXPECT_EQ(text.contains("dialout"), c.dialoutHint) << text.toStdString();
    EXPECT_EQ(messages[0].icon, Messages::Icon::Warning);
    EXPECT_FALSE(messages[0].timerArmed);

    EXPECT_TRUE(clock.isActive("Timer1"));
    EXPECT_EQ(buttonStates(), "-E-");
    switchOff();
    switchOn();
    EXPECT_TRUE(port.events().empty());
    EXPECT_TRUE(clock.isActive("Timer1"));
    // Nothing went out, so no camera is on, whatever the steps meant to do.
    EXPECT_EQ(form->rotation().currentUnit(), 0);
    EXPECT_EQ(child<QLabel>("Label7")->text(), "Nothing is sent: the port is not open.");
    EXPECT_EQ(form->rotation().lastError(), c.description);
}

INSTANTIATE_TEST_SUITE_P(Failures, BeginWithFailingInit, testing::ValuesIn(kInitFailures),
                         CaseName());

struct UnusableEdit {
    const char* name;
    const char* box;   // the unit box edited while the rotation runs
    const char* text;  // what it is edited to
};

void PrintTo(const UnusableEdit& row, std::ostream* os) { *os << row.name; }

const UnusableEdit kUnusableEdits[] = {
    {"StartZero", "txtStart", "0"},        {"StartEmpty", "txtStart", ""},
    {"StartNotANumber", "txtStart", "x"},  {"StartSeventeen", "txtStart", "17"},
    {"StartAboveTheEnd", "txtStart", "5"}, {"EndZero", "txtEnd", "0"},
    {"EndSeventeen", "txtEnd", "17"},      {"EndBelowOne", "txtEnd", "0.5"},
    {"EndNegative", "txtEnd", "-3"},
};

class UnusableUnitBox : public FormFixture, public testing::WithParamInterface<UnusableEdit> {};

// A box half typed into must never reach the wire: 0 would go out as unit 16,
// 17 as unit 1 of the next range. The steps keep the range they had.
TEST_P(UnusableUnitBox, KeepsTheLastUsableRange) {
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    switchOff();
    switchOn();
    box(GetParam().box)->setText(GetParam().text);
    for (int i = 0; i < 4; ++i) {
        switchOff();
        switchOn();
    }
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 3", "On 1", "Off 1", "On 2", "Off 2",
                                                    "On 3", "Off 3", "On 1", "Off 1", "On 2"}));
    EXPECT_EQ(form->rotation().firstUnit(), 1);
    EXPECT_EQ(form->rotation().lastUnit(), 3);
    EXPECT_EQ(form->rotation().upcomingUnit(), 3);
}

INSTANTIATE_TEST_SUITE_P(Edits, UnusableUnitBox, testing::ValuesIn(kUnusableEdits), CaseName());

// The boxes are still read at every step: a usable edit takes effect at the
// next wrap, as designed.
TEST_F(FormFixture, AUsableUnitEditTakesEffectAtTheNextStep) {
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    switchOff();
    switchOn();
    box("txtEnd")->setText("");
    box("txtEnd")->setText("2");
    for (int i = 0; i < 2; ++i) {
        switchOff();
        switchOn();
    }
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"Off 3", "On 1", "Off 1", "On 2", "Off 2", "On 1"}));
}

struct RestartCase {
    const char* name;
    int pairsBefore;                  // switch-off and switch-on pairs before Stop
    const char* houseAfter;           // the house Begin is pressed with the second time
    std::vector<std::string> frames;  // what the second rotation's first switch-off sends
    int onAfterStop;                  // CurrentUnit after Stop and after the new Begin
};

void PrintTo(const RestartCase& row, std::ostream* os) { *os << row.name; }

const RestartCase kRestarts[] = {
    // The designed first Off names the last unit, 3; camera 1 is the one on.
    {"AnotherCameraLeftOn", 1, "A", {"Off 3", "Off 1"}, 1},
    // The camera left on is the one the designed Off names: one Off.
    {"TheLastCameraLeftOn", 3, "A", {"Off 3"}, 3},
    {"NoCameraLeftOn", 0, "A", {"Off 3"}, 0},
    // The house changed in between: the camera left on is still house A's.
    {"LeftOnInAnotherHouse", 3, "B", {"B Off 3", "A Off 3"}, 3},
};

class BeginAfterStop : public FormFixture, public testing::WithParamInterface<RestartCase> {
protected:
    // "Off 3" while one house is in play, "B Off 3" to tell the houses apart.
    std::vector<std::string> commandsWithHouses(std::size_t from) {
        std::vector<std::string> result;
        const auto all = fakes::sends(port);
        for (std::size_t i = from; i < all.size(); ++i) {
            const auto command = all[i].command();
            if (!command) {
                result.push_back(all[i].frameText());
                continue;
            }
            std::string text =
                std::string(command->kind == wire::Command::Kind::On ? "On " : "Off ") +
                std::to_string(command->unit);
            if (GetParam().houseAfter != std::string("A"))
                text = std::string(1, command->house) + " " + text;
            result.push_back(text);
        }
        return result;
    }
};

// Two cameras on at once garble each other's pictures: a camera the last
// rotation left on is switched off with the first switch-off of the next.
TEST_P(BeginAfterStop, SwitchesOffTheCameraLeftOnToo) {
    const RestartCase& c = GetParam();
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    for (int i = 0; i < c.pairsBefore; ++i) {
        switchOff();
        switchOn();
    }
    button("cmdStop")->click();
    EXPECT_EQ(form->rotation().currentUnit(), c.onAfterStop);
    const std::size_t before = fakes::sends(port).size();

    box("txtHouseCode")->setText(c.houseAfter);
    begin();
    EXPECT_EQ(form->rotation().currentUnit(), c.onAfterStop) << "still on until switched off";
    switchOff();
    EXPECT_EQ(commandsWithHouses(before), c.frames);
    EXPECT_EQ(form->rotation().currentUnit(), 0);
    switchOn();
    EXPECT_EQ(form->rotation().currentUnit(), 1);
    EXPECT_EQ(form->rotation().currentHouse().toStdString(), c.houseAfter);
}

INSTANTIATE_TEST_SUITE_P(Rotations, BeginAfterStop, testing::ValuesIn(kRestarts), CaseName());

TEST_F(FormFixture, StopHaltsBothTimersAndClosesThePort) {
    fill("5", "A", "1", "2");
    choosePort(0);
    begin();
    switchOff();
    ASSERT_TRUE(clock.isActive("Timer3"));

    button("cmdStop")->click();
    EXPECT_FALSE(clock.isActive("Timer1"));
    EXPECT_FALSE(clock.isActive("Timer3"));
    EXPECT_EQ(buttonStates(), "E-E") << "at once, with the port still closing";
    ASSERT_TRUE(settle());
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(buttonStates(), "E-E");

    // A new Begin runs one rotation, not two.
    begin();
    EXPECT_TRUE(clock.isActive("Timer1"));
    EXPECT_FALSE(clock.isActive("Timer3"));
    EXPECT_EQ(form->rotation().upcomingUnit(), 1);
}

class ExecFailureMidRotation : public FormFixture, public testing::WithParamInterface<bool> {};

TEST_P(ExecFailureMidRotation, StopsTheRotationThenReportsIt) {
    const bool duringSwitchOff = GetParam();
    fill("5", "A", "1", "2");
    choosePort(1);
    begin();
    if (!duringSwitchOff) switchOff();
    port.failOn("setRTSEnable", 5, "/dev/ttyUSB0: Input/output error");
    if (duringSwitchOff) {
        switchOff();
    } else {
        switchOn();
    }

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Error 5 has occured.\r\n/dev/ttyUSB0: Input/output error");
    EXPECT_FALSE(messages[0].timerArmed) << "a timer ticking under the message box";
    EXPECT_FALSE(timersArmed());
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(buttonStates(), "E-E");
}

INSTANTIATE_TEST_SUITE_P(Steps, ExecFailureMidRotation, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "DuringSwitchOff" : "DuringSwitchOn");
                         });

TEST_F(FormFixture, RealTimersAlternate) {
    realClock = true;
    createForm();
    fill("0.02", "A", "1", "2");
    choosePort(0);
    begin();
    // 20 ms to the switch-off, 500 ms to the switch-on; bounded in case nothing comes.
    // The frames go out on the transmitter's thread: a second frame still on its
    // way reads as a partial one, so wait for it whole.
    const auto firstTwo = [this] {
        std::vector<std::string> sent = commands();
        if (sent.size() > 2) sent.resize(2);
        return sent;
    };
    QElapsedTimer waited;
    waited.start();
    while ((firstTwo().size() < 2 || firstTwo()[1].rfind("garbled", 0) == 0) &&
           waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(firstTwo(), (std::vector<std::string>{"Off 2", "On 1"}));
    button("cmdStop")->click();
}

}  // namespace
