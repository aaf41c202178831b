// Commands for any unit through the rotation's transmitter (Send), Show, and
// CommandSent, driven over the bus as a client would. A request goes out as
// soon as the transmitter is free; "hold" keeps it busy inside a frame until
// "release", and the rotation's steps come only when a test takes them
// ("off", "on"), so each row is one exact order of events on the wire.

#include <QDBusReply>

#include "busfixture.h"
#include "casename.h"

namespace {

using Texts = std::vector<std::string>;

// Records CommandSent as "A5 dim 30 (request)".
class CommandSentRecorder : public QObject {
    Q_OBJECT

public:
    Texts lines;

public slots:
    void record(const QString& house, short unit, const QString& command, short percent,
                const QString& origin) {
        lines.push_back(QStringLiteral("%1%2 %3 %4 (%5)")
                            .arg(house)
                            .arg(unit)
                            .arg(command)
                            .arg(percent)
                            .arg(origin)
                            .toStdString());
    }
};

class RequestFixture : public BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        // The tables here call only methods that are taken.
        everyMethodTaken = true;
        ASSERT_TRUE(
            client.connect(QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
                           QLatin1String(rotationbus::kInterface), QStringLiteral("CommandSent"),
                           &sent, SLOT(record(QString, short, QString, short, QString))));
    }

    CommandSentRecorder sent;
};

struct RequestCase {
    const char* name;
    Texts actions;
    Texts commands;  // what the port saw, in order
    Texts replies;   // of each Send: "" or the error's name and message
    const char* state;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const RequestCase kRequests[] = {
    {"WhileStoppedOpensThePortForIt", {"send A 5 on"}, {"On 5"}, {""}, "stopped"},
    // A camera switched on by hand while stopped is switched off at the
    // start, so two cameras never transmit at once.
    {"ACameraSwitchedOnWhileStoppedIsSwitchedOffAtTheStart",
     {"send A 2 on", "Start", "off", "on"},
     {"On 2", "Off 4", "Off 2", "On 1"},
     {""},
     "running"},
    // Stopped, a camera switched on switches off the one on first.
    {"ASecondCameraWhileStoppedSwitchesTheFirstOff",
     {"send A 2 on", "send A 3 dim 25"},
     {"On 2", "Off 2", "On 3", "Dim", "Dim"},
     {"", ""},
     "stopped"},
    {"WhileRunningBetweenTheSteps",
     {"Start", "off", "on", "send A 5 on", "off", "on"},
     {"Off 4", "On 1", "On 5", "Off 1", "On 2"},
     {""},
     "running"},
    {"WhilePaused",
     {"Start", "off", "on", "Pause", "send a 5 OFF"},
     {"Off 4", "On 1", "Off 5"},
     {""},
     "paused"},
    {"AStepDueMeanwhileGoesBeforeTheWaitingRequests",
     {"Start", "off", "hold", "send A 5 on", "send A 6 on", "on", "release"},
     {"Off 4", "Off 9", "On 1", "On 5", "On 6"},
     {"", "", ""},
     "running"},
    {"InOrderOfArrival",
     {"hold", "send A 7 off", "send A 5 on", "send A 6 on", "release"},
     {"Off 9", "Off 7", "On 5", "On 6"},
     {"", "", "", ""},
     "stopped"},
    {"DimSelectsTheUnitFirst",
     {"send A 5 dim 50"},
     {"On 5", "Dim", "Dim", "Dim", "Dim"},
     {""},
     "stopped"},
    {"BrightWithoutAUnit", {"send A 0 bright 25"}, {"Bright", "Bright"}, {""}, "stopped"},
    {"OffForARotatingCamera",
     {"Start", "off", "on", "send A 2 off"},
     {"Off 4", "On 1", "Off 2"},
     {""},
     "running"},
    {"OnForAnotherHouse", {"Start", "send B 2 on"}, {"On 2"}, {""}, "running"},
    // A skipped camera is still one of the rotation's: on, nobody would switch it off.
    {"OnForASkippedCamera",
     {"Start", "Skip2", "send A 2 on"},
     {},
     {kNotPossible + "Unit 2 is one of the rotating cameras: use Show to look at it."},
     "running"},
    {"OnForACameraAfterTheStop", {"Start", "Stop", "send A 2 on"}, {"On 2"}, {""}, "stopped"},
    {"OnForARotatingCamera",
     {"Start", "send a 2 on"},
     {},
     {kNotPossible + "Unit 2 is one of the rotating cameras: use Show to look at it."},
     "running"},
    {"DimSelectingARotatingCamera",
     {"Start", "off", "on", "send A 2 dim 10"},
     {"Off 4", "On 1"},
     {kNotPossible + "Unit 2 is one of the rotating cameras: use Show to look at it."},
     "running"},
    {"OnForARotatingCameraWhilePaused",
     {"Start", "Pause", "send A 4 on"},
     {},
     {kNotPossible + "Unit 4 is one of the rotating cameras: use Show to look at it."},
     "paused"},
    {"HouseOutsideAToP",
     {"send Q 5 on"},
     {},
     {kBadArgumentError + "House code \"Q\" is not a letter from A to P."},
     "stopped"},
    {"HouseOfTwoLetters",
     {"send AB 5 on"},
     {},
     {kBadArgumentError + "House code \"AB\" is not a letter from A to P."},
     "stopped"},
    {"CommandUnknown",
     {"send A 5 toggle"},
     {},
     {kBadArgumentError + "Command \"toggle\" is not on, off, dim or bright."},
     "stopped"},
    {"UnitZeroForOn",
     {"send A 0 on"},
     {},
     {kBadArgumentError + "Unit 0 is not a unit from 1 to 16."},
     "stopped"},
    {"UnitAbove16",
     {"send A 17 dim 10"},
     {},
     {kBadArgumentError + "Unit 17 is not a unit from 0 to 16."},
     "stopped"},
    {"UnitNegative",
     {"send A -1 off"},
     {},
     {kBadArgumentError + "Unit -1 is not a unit from 1 to 16."},
     "stopped"},
    {"PercentZeroForDim",
     {"send A 5 dim 0"},
     {},
     {kBadArgumentError + "Percent 0 is not from 1 to 100."},
     "stopped"},
    {"PercentAbove100",
     {"send A 5 bright 101"},
     {},
     {kBadArgumentError + "Percent 101 is not from 1 to 100."},
     "stopped"},
    {"PercentForOn",
     {"send A 5 on 20"},
     {},
     {kBadArgumentError + "Percent 20 is not 0: on and off take no percent."},
     "stopped"},
    {"WhileWaitingForTheAdapter",
     {"Start", "unplug", "off", "send A 5 on"},
     {},
     {kNoPortError + "The rotation is waiting for its serial port: " + kIoError},
     "waiting"},
    {"AFailureIsTheRotationsAndRefusesTheWaiting",
     {"Start", "off", "on", "hold", "send A 6 on", "unplug", "release"},
     {"Off 4", "On 1"},
     {kFailedError + kIoError, kNoPortError + kIoError},
     "waiting"},
    {"AFailureWhileStoppedIsTheCallersAlone",
     {"fail", "send A 5 on", "send A 6 on"},
     {"On 6"},
     {kFailedError + kIoError, ""},
     "stopped"},
    // An alert's camera is a camera as the range's are, whichever path
    // switches another on.
    {"AnAlertsCameraFromOutsideWhileRunning",
     {"alertcamera 9", "Start", "off", "on", "send A 9 on"},
     {"Off 4", "On 1"},
     {kNotPossible + "Unit 9 is one of the alerts' cameras: raise an alert to look at it."},
     "running"},
    {"StoppedOnAnAlertsCameraAnOnSwitchesItOff",
     {"Start", "off", "on", "alert 9", "on", "Stop", "send A 1 on"},
     {"Off 4", "On 1", "Off 1", "On 9", "Off 9", "On 1"},
     {""},
     "stopped"},
    {"ShowDuringAnAlertOutsideTheRange",
     {"Start", "off", "on", "alert 9", "on", "show 2"},
     {"Off 4", "On 1", "Off 1", "On 9", "Off 9", "On 2"},
     {},
     "paused"},
    {"TheSeventeenthWaitingIsRefused",
     {"Start", "hold", "flood 17", "release"},
     [] {
         Texts sent{"Off 9"};
         sent.insert(sent.end(), 16, "Off 5");
         return sent;
     }(),
     {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
      kBusyError + "16 commands are waiting for the transmitter; try again later."},
     "running"},
};

class Requests : public RequestFixture, public testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, GoOutOneAtATimeBetweenTheRotationsCommands) {
    const RequestCase& c = GetParam();
    for (const std::string& action : c.actions) act(action);
    if (holding) act("release");
    ASSERT_TRUE(settle());
    EXPECT_EQ(commands(), c.commands);
    EXPECT_EQ(replies(), c.replies);
    EXPECT_EQ(property("State").toString().toStdString(), c.state);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Requests, testing::ValuesIn(kRequests), CaseName());

// What the rotation's Show leaves: the commands, and where Resume goes on.
struct ShowCase {
    const char* name;
    Texts actions;
    Texts commands;
    std::string refusal;  // of the last Show: "" or the error's name and message
    const char* state;
    short currentUnit;
    short nextUnit;
};
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }

const ShowCase kShows[] = {
    {"SwitchesAndPauses",
     {"Start", "off", "on", "show 3"},
     {"Off 4", "On 1", "Off 1", "On 3"},
     "",
     "paused",
     3,
     4},
    {"ResumeGoesOnFromIt",
     {"Start", "off", "on", "show 3", "Resume", "off", "on"},
     {"Off 4", "On 1", "Off 1", "On 3", "Off 3", "On 4"},
     "",
     "running",
     4,
     1},
    {"WhilePaused",
     {"Start", "off", "on", "Pause", "show 2"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "",
     "paused",
     2,
     3},
    {"BetweenOffAndOn", {"Start", "off", "show 2"}, {"Off 4", "On 2"}, "", "paused", 2, 3},
    {"TheCameraOnAlready",
     {"Start", "off", "on", "show 1"},
     {"Off 4", "On 1", "On 1"},
     "",
     "paused",
     1,
     2},
    {"ASkippedCamera",
     {"Start", "off", "on", "Skip2", "show 2"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "",
     "paused",
     2,
     3},
    {"OutsideTheRange",
     {"Start", "show 5"},
     {},
     kBadArgumentError + "Unit 5 is not in the rotation, which runs from 1 to 4.",
     "running",
     0,
     1},
    // Nothing rotates: the camera on goes off, this one on, and it stays stopped.
    {"WhileStopped", {"send A 1 on", "show 2"}, {"On 1", "Off 1", "On 2"}, "", "stopped", 2, 0},
    {"WhileWaiting",
     {"Start", "unplug", "off", "show 2"},
     {},
     kNoPortError + "The rotation is waiting for its serial port: /dev/ttyUSB1: Input/output error",
     "waiting",
     0,
     1},
};

class Show : public RequestFixture, public testing::WithParamInterface<ShowCase> {};

TEST_P(Show, SwitchesToTheCameraAndPausesThere) {
    const ShowCase& c = GetParam();
    for (const std::string& action : c.actions) act(action);
    EXPECT_EQ(commands(), c.commands);
    EXPECT_EQ(lastShow, c.refusal);
    EXPECT_EQ(property("State").toString().toStdString(), c.state);
    EXPECT_EQ(property("CurrentUnit").value<short>(), c.currentUnit);
    EXPECT_EQ(property("NextUnit").value<short>(), c.nextUnit);
    EXPECT_EQ(stepPending(), std::string(c.state) == "running");
}

INSTANTIATE_TEST_SUITE_P(Sequences, Show, testing::ValuesIn(kShows), CaseName());

TEST_F(RequestFixture, CommandSentNamesEveryCommandWithItsOrigin) {
    for (const char* action :
         {"Start", "off", "on", "send A 5 dim 30", "send c 16 off", "show 3"}) {
        act(action);
    }
    EXPECT_EQ(replies(), (Texts{"", ""}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent.lines.size() >= 6; }, 5000));
    EXPECT_EQ(sent.lines,
              (Texts{"A4 off 0 (rotation)", "A1 on 0 (rotation)", "A5 dim 30 (request)",
                     "C16 off 0 (request)", "A1 off 0 (rotation)", "A3 on 0 (rotation)"}));
    EXPECT_TRUE(logText.contains("A5 dim 30% (request)\n")) << logText.toStdString();
}

TEST_F(RequestFixture, WhileStoppedThePortIsOpenedByItsPathAndClosedWhenIdle) {
    act("send A 5 on");
    EXPECT_EQ(replies(), Texts{""});
    EXPECT_TRUE(port.portOpen());
    const auto& portCalls = port.calls();
    EXPECT_NE(std::find(portCalls.begin(), portCalls.end(),
                        "setDevicePath " + kAdapterLink.toStdString()),
              portCalls.end());
    for (const fakes::LineEvent& e : port.events())
        ASSERT_TRUE(e.portOpen) << "a pulse went nowhere";
    EXPECT_EQ(clock.dueIn(QStringLiteral("requestPortIdle")), 2000);
    ASSERT_TRUE(clock.ring(QStringLiteral("requestPortIdle")));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(port.portOpen()) << "the port stays open for other programs to wait on";
    // A start takes the port over from a request without a hitch.
    act("send A 6 off");
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    act("off");
    EXPECT_EQ(commands(), (Texts{"On 5", "Off 6", "Off 4"}));
    EXPECT_FALSE(clock.isActive(QStringLiteral("requestPortIdle")))
        << "the rotation's port is not closed under it";
}

// Every failure reaches the log with its device and reason, a request's
// while nothing rotates as well.
TEST_F(RequestFixture, AFailedRequestWhileStoppedIsLogged) {
    act("fail");
    act("send A 5 on");
    EXPECT_EQ(replies(), Texts{kFailedError + kIoError});
    EXPECT_TRUE(logText.contains(QStringLiteral("failure: %1\n").arg(QLatin1String(kIoError))))
        << logText.toStdString();
}

// A request still waiting when the rotation stops hears so: it never went out.
TEST_F(RequestFixture, AStopRefusesTheWaitingRequests) {
    act("Start");
    act("hold");
    act("send A 6 off");
    QDBusPendingCall stop = client.asyncCall(QDBusMessage::createMethodCall(
        QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
        QLatin1String(rotationbus::kInterface), QStringLiteral("Stop")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop.isFinished(); }, 5000));
    act("release");
    EXPECT_EQ(replies(), (Texts{"", kStoppingError + "The rotation was stopped."}));
    EXPECT_EQ(commands(), (Texts{"Off 9"}));
    EXPECT_EQ(property("State").toString(), "stopped");
}

// A request that waited while the rotation started meets the rotation's rule
// as it goes out.
TEST_F(RequestFixture, AnOnForACameraOfARotationStartedMeanwhileIsRefused) {
    act("hold");
    act("send A 3 on");
    QDBusPendingCall start = client.asyncCall(QDBusMessage::createMethodCall(
        QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
        QLatin1String(rotationbus::kInterface), QStringLiteral("Start")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rotation().startRefusal().has_value(); }, 5000));
    act("release");
    ASSERT_TRUE(QTest::qWaitFor([&] { return start.isFinished(); }, 5000));
    EXPECT_EQ(errorOf(start.reply()), "");
    EXPECT_EQ(replies(),
              (Texts{"", kNotPossible +
                             "Unit 3 is one of the rotating cameras: use Show to look at it."}));
    EXPECT_EQ(commands(), (Texts{"Off 9"}));
    EXPECT_EQ(property("State").toString(), "running");
}

// Paused between an Off and the next On, a request that loses the adapter
// leaves the rotation paused there when the adapter is back: no camera is
// switched on behind the pause, and Resume goes on with the On.
TEST_F(RequestFixture, ARequestFailingInAPauseInTheGapSwitchesNothingOnAtTheReturn) {
    for (const char* action : {"Start", "off", "Pause", "unplug", "send A 5 on"}) act(action);
    EXPECT_EQ(property("State").toString(), "waiting");
    adapterNumber = 2;
    retry();
    EXPECT_EQ(property("State").toString(), "paused");
    EXPECT_EQ(commands(), (Texts{"Off 4"}));
    EXPECT_FALSE(stepPending());
    act("Resume");
    act("on");
    EXPECT_EQ(commands(), (Texts{"Off 4", "On 1"}));
}

// Show whose Off loses the adapter shows the asked-for camera on the return.
TEST_F(RequestFixture, AShowCutOffAtItsOffShowsThatCameraOnTheReturn) {
    for (const char* action : {"Start", "off", "on", "fail", "show 3"}) act(action);
    EXPECT_EQ(property("State").toString(), "waiting");
    retry();
    EXPECT_EQ(commands(), (Texts{"Off 4", "On 1", "Off 1", "On 3"}));
    EXPECT_EQ(property("CurrentUnit").value<short>(), 3);
    EXPECT_EQ(property("State").toString(), "paused");
}

}  // namespace

#include "requests_test.moc"
