// Commands from the house's automation, as mosquitto_pub sends them: what
// reaches the transmitter (the recording port), what the bridge says back
// on the state topics, and what it refuses.

#include <QDateTime>
#include <QJsonArray>

#include "brokerfixture.h"
#include "casename.h"

namespace brokertest {
namespace {

using Texts = std::vector<std::string>;

class BrokerCommands : public BridgeFixture {};

// A line break in a payload, as the log shows it. (Topics cannot have one:
// mosquitto refuses control characters in them.)
QString asLogged(QString text) { return text.replace(u'\n', QStringLiteral("\\x0a")); }

// A set for a unit, after `before` (sent and waited for first).
struct UnitCase {
    const char* name;
    const char* unit;
    Texts before;
    const char* payload;
    Texts commands;  // on the port for `payload`
    const char* state;
};
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

const UnitCase kUnitCases[] = {
    {"OnSwitchesOn", "A5", {}, "ON", {"On 5"}, R"({"brightness":255,"state":"ON"})"},
    {"OffSwitchesOff", "A5", {"ON"}, "OFF", {"Off 5"}, R"({"brightness":255,"state":"OFF"})"},
    {"JsonOn", "A5", {}, R"({"state":"ON"})", {"On 5"}, R"({"brightness":255,"state":"ON"})"},
    // A module comes on at full, so one that is off is dimmed from there.
    {"LevelForALampThatIsOff",
     "A5",
     {},
     R"({"state":"ON","brightness":128})",
     {"On 5", "Dim", "Dim", "Dim", "Dim"},
     R"({"brightness":128,"state":"ON"})"},
    {"LevelForALampOnAtFull",
     "A5",
     {"ON"},
     R"({"state":"ON","brightness":64})",
     {"Dim", "Dim", "Dim", "Dim", "Dim", "Dim"},
     R"({"brightness":64,"state":"ON"})"},
    {"LevelUpForADimmedLamp",
     "A5",
     {R"({"state":"ON","brightness":64})"},
     R"({"state":"ON","brightness":255})",
     {"Bright", "Bright", "Bright", "Bright", "Bright", "Bright"},
     R"({"brightness":255,"state":"ON"})"},
    {"TheSameLevelSendsNothing",
     "A5",
     {R"({"state":"ON","brightness":128})"},
     R"({"state":"ON","brightness":130})",
     {},
     R"({"brightness":128,"state":"ON"})"},
    {"ApplianceOn", "A7", {}, "ON", {"On 7"}, R"({"state":"ON"})"},
    {"ApplianceOffAsJson", "A7", {"ON"}, R"({"state":"OFF"})", {"Off 7"}, R"({"state":"OFF"})"},
};

class BrokerUnitSet : public BridgeFixture, public testing::WithParamInterface<UnitCase> {};

TEST_P(BrokerUnitSet, GoesOutAndItsStateIsRetained) {
    const UnitCase& c = GetParam();
    connectBridge();
    const std::string stateTopic = topicOf(QLatin1String(c.unit) + QStringLiteral("/state"));
    const QString setTopic = QLatin1String(c.unit) + QStringLiteral("/set");
    support::Subscription& states = subscribe({stateTopic});
    for (const std::string& payload : c.before) {
        const std::size_t sent = commands().size();
        publish(setTopic, payload);
        ASSERT_TRUE(waitUntil([&] { return commands().size() > sent && transmitter().idle(); }))
            << payload;
    }
    ASSERT_TRUE(waitUntil([&] { return bridge->client().isConnected(); }));
    const std::size_t sentBefore = commands().size();
    const std::size_t statesBefore = states.messages().size();
    publish(setTopic, c.payload);

    // The state says where the unit is, each time it is told: once it
    // reads as expected, every command has gone.
    ASSERT_TRUE(waitFor(states, [&](const Messages& all) {
        return all.size() > statesBefore && jsonObject(all.back().payload) == jsonObject(c.state);
    })) << states.describe();
    const Texts all = commands();
    EXPECT_EQ(Texts(all.begin() + static_cast<std::ptrdiff_t>(sentBefore), all.end()), c.commands);

    support::Subscription& later = subscribe({stateTopic});
    later.sync();
    const Messages stored = later.messages();
    ASSERT_EQ(stored.size(), 1u) << later.describe();
    EXPECT_TRUE(stored[0].retained);
    EXPECT_EQ(jsonObject(stored[0].payload), jsonObject(c.state)) << stored[0].payload;
}

INSTANTIATE_TEST_SUITE_P(Set, BrokerUnitSet, testing::ValuesIn(kUnitCases), CaseName());

// What the broker kept is what the lamp is: "on" for a lamp on at a quarter
// keeps it there and sends nothing.
TEST_F(BrokerCommands, ALevelKeptByTheBrokerIsWhereTheLampStays) {
    // Left by the run before: the lamp at a quarter.
    publish(QStringLiteral("A5/state"), R"({"state":"ON","brightness":64})", true);
    connectBridge();
    support::Subscription& states = subscribe({topicOf(QStringLiteral("A5/state"))});
    states.sync();
    const std::size_t before = states.messages().size();
    publish(QStringLiteral("A5/set"), R"({"state":"ON"})");
    ASSERT_TRUE(waitFor(states, [&](const Messages& all) {
        return all.size() > before &&
               jsonObject(all.back().payload) == jsonObject(R"({"state":"ON","brightness":64})");
    })) << states.describe();
    EXPECT_EQ(commands(), Texts{});
}

// Commands for a lamp that come while a plan for it is on the wire wait for it
// and start from where it leaves the lamp; the latest takes the place of one
// still waiting. The state is published once, where the lamp ends, never at a
// level it passes through (the On that goes to full before the dims).
TEST_F(BrokerCommands, CommandsDuringAPlanStartWhereItEndsAndTheStateOnlyThere) {
    connectBridge();
    support::Subscription& states = subscribe({topicOf(QStringLiteral("A5/state"))});
    states.sync();
    const std::size_t before = states.messages().size();
    port.holdNextLineChange();
    publish(QStringLiteral("A5/set"), R"({"state":"ON","brightness":128})");
    ASSERT_TRUE(waitUntil([&] { return port.held(); }));
    publish(QStringLiteral("A5/set"), R"({"state":"ON"})");
    publish(QStringLiteral("A5/set"), R"({"state":"ON","brightness":64})");
    // In order from one client: once this is ignored, the two above are in.
    publish(QStringLiteral("A5/set"), "bogus");
    ASSERT_TRUE(waitForLog(
        QStringLiteral("mqtt: ignored %1: ").arg(topicOf(QStringLiteral("A5/set")).c_str())));
    port.release();
    ASSERT_TRUE(waitFor(states, [&](const Messages& all) {
        return all.size() > before &&
               jsonObject(all.back().payload) == jsonObject(R"({"state":"ON","brightness":64})");
    })) << states.describe();
    ASSERT_TRUE(settle());
    // At a half, the lamp is the house's unit addressed last: two steps down.
    EXPECT_EQ(commands(), (Texts{"On 5", "Dim", "Dim", "Dim", "Dim", "Dim", "Dim"}));
    states.sync();
    EXPECT_EQ(states.messages().size(), before + 1) << states.describe();
}

TEST_F(BrokerCommands, ACommandSentOverTheBusUpdatesTheState) {
    connectBridge();
    support::Subscription& states = subscribe({topicOf(QStringLiteral("A5/state"))});
    QDBusMessage reply = rotationCall(QStringLiteral("Send"),
                                      {QStringLiteral("A"), QVariant::fromValue(short(5)),
                                       QStringLiteral("dim"), QVariant::fromValue(short(50))});
    ASSERT_EQ(errorOf(reply), "");
    EXPECT_TRUE(waitFor(states, [](const Messages& all) {
        return !all.empty() &&
               jsonObject(all.back().payload) == jsonObject(R"({"state":"ON","brightness":128})");
    })) << states.describe();
}

// Rotation topics in turn: "rotation/set start", then what rotation/state
// says after it, or the refusal logged.
struct RotationStep {
    const char* topic;  // under the bridge's topic
    const char* payload;
    const char* state;    // as rotation/state says it
    const char* camera;   // likewise
    const char* refusal;  // "" or the log line's end
};
struct RotationCase {
    const char* name;
    std::vector<RotationStep> steps;
    Texts commands;
};
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

const RotationCase kRotationCases[] = {
    {"StartAndStop",
     {{"rotation/set", "start", "running", "", ""}, {"rotation/set", "stop", "stopped", "", ""}},
     {}},
    {"PauseAndResume",
     {{"rotation/set", "start", "running", "", ""},
      {"rotation/set", "pause", "paused", "", ""},
      {"rotation/set", "resume", "running", "", ""}},
     {}},
    {"NextSwitchesAtOnce",
     {{"rotation/set", "start", "running", "", ""}, {"rotation/set", "next", "running", "A1", ""}},
     {"Off 4", "On 1"}},
    {"CameraByItsCode",
     {{"rotation/set", "start", "running", "", ""},
      {"rotation/camera/set", "A3", "paused", "A3", ""}},
     {"On 3"}},
    {"CameraByItsNumber",
     {{"rotation/set", "start", "running", "", ""},
      {"rotation/camera/set", "3", "paused", "A3", ""}},
     {"On 3"}},
    {"CameraThenResume",
     {{"rotation/set", "start", "running", "", ""},
      {"rotation/camera/set", "2", "paused", "A2", ""},
      {"rotation/set", "resume", "running", "A2", ""}},
     {"On 2"}},
    {"StartWhileRunning",
     {{"rotation/set", "start", "running", "", ""},
      {"rotation/set", "start", "running", "", "The rotation is running already."}},
     {}},
    {"PauseWhileStopped",
     {{"rotation/set", "pause", "stopped", "", "The rotation is not running."}},
     {}},
    // Nothing rotates: the camera is switched on, and it stays stopped.
    {"CameraWhileStopped", {{"rotation/camera/set", "A3", "stopped", "A3", ""}}, {"On 3"}},
    {"CameraOutsideTheRange",
     {{"rotation/set", "start", "running", "", ""},
      {"rotation/camera/set", "A9", "running", "",
       "Unit 9 is not in the rotation, which runs from 1 to 4."}},
     {}},
    // A unit code is read whole: a line break makes it none.
    {"CameraWithALineBreak",
     {{"rotation/set", "start", "running", "", ""},
      {"rotation/camera/set", "A\n3", "running", "", ""}},
     {}},
};

class BrokerRotationTopic : public BridgeFixture,
                            public testing::WithParamInterface<RotationCase> {};

TEST_P(BrokerRotationTopic, SteersTheRotationAndItsStateFollows) {
    const RotationCase& c = GetParam();
    connectBridge();
    support::Subscription& states = subscribe({topicOf(QStringLiteral("rotation/state"))});
    states.sync();
    for (const RotationStep& step : c.steps) {
        const std::string what = std::string(step.topic) + " " + step.payload;
        const QString topic = kTopic + u'/' + QLatin1String(step.topic);
        publish(QLatin1String(step.topic), step.payload);
        if (*step.refusal) {
            const QString line = QStringLiteral("mqtt: %1 %2: %3")
                                     .arg(topic, asLogged(QString::fromUtf8(step.payload)),
                                          QLatin1String(step.refusal));
            EXPECT_TRUE(waitForLog(line)) << what << "\n" << logText.toStdString();
            EXPECT_EQ(logLinesWith(line), 1) << what << "\n" << logText.toStdString();
        }
        const auto last = waitForLast(
            states, topicOf(QStringLiteral("rotation/state")), [&](const support::MqttMessage& m) {
                const QJsonObject state = jsonObject(m.payload);
                // No camera on is null, never "".
                const QJsonValue camera =
                    *step.camera ? QJsonValue(QLatin1String(step.camera)) : QJsonValue();
                return state.value("state") == step.state && state.value("camera") == camera;
            });
        ASSERT_TRUE(last) << what << ": " << states.describe();
        EXPECT_EQ(rotation().stateName().toStdString(), step.state) << what;
    }
    EXPECT_EQ(commands(), c.commands);
}

INSTANTIATE_TEST_SUITE_P(Rotation, BrokerRotationTopic, testing::ValuesIn(kRotationCases),
                         CaseName());

TEST_F(BrokerCommands, RotationStateHasTheNextCameraAndWhen) {
    connectBridge();
    support::Subscription& states = subscribe({topicOf(QStringLiteral("rotation/state"))});
    publish(QStringLiteral("rotation/set"), "start");
    publish(QStringLiteral("rotation/set"), "next");
    const auto last = waitForLast(states, topicOf(QStringLiteral("rotation/state")),
                                  [](const support::MqttMessage& m) {
                                      return jsonObject(m.payload).value("camera") == "A1";
                                  });
    ASSERT_TRUE(last) << states.describe();
    const QJsonObject state = jsonObject(last->payload);
    EXPECT_EQ(state.value("next").toString(), "A2");
    EXPECT_EQ(state.value("seconds").toDouble(), 60.0);
    const QString nextSwitch = state.value("next_switch").toString();
    EXPECT_TRUE(nextSwitch.endsWith(QLatin1Char('Z'))) << "UTC as documented: " << last->payload;
    const QDateTime when = QDateTime::fromString(nextSwitch, Qt::ISODate);
    ASSERT_TRUE(when.isValid()) << last->payload;
    EXPECT_EQ(when.toMSecsSinceEpoch(), rotation().nextSwitchOnMs());

    // Stopped, nothing comes next: no value, as for no camera.
    publish(QStringLiteral("rotation/set"), "stop");
    const auto stopped = waitForLast(states, topicOf(QStringLiteral("rotation/state")),
                                     [](const support::MqttMessage& m) {
                                         return jsonObject(m.payload).value("state") == "stopped";
                                     });
    ASSERT_TRUE(stopped) << states.describe();
    EXPECT_TRUE(jsonObject(stopped->payload).value("next").isNull()) << stopped->payload;
    EXPECT_TRUE(jsonObject(stopped->payload).value("next_switch").isNull()) << stopped->payload;
}

TEST_F(BrokerCommands, SecondsChangeTheRunningRotation) {
    connectBridge();
    support::Subscription& states = subscribe({topicOf(QStringLiteral("rotation/state"))});
    publish(QStringLiteral("rotation/set"), "start");
    // Start acts once the port is open: the seconds come to a running rotation.
    ASSERT_TRUE(waitUntil([&] { return rotation().stateName() == "running"; }));
    publish(QStringLiteral("rotation/seconds/set"), "7.5");
    const auto last = waitForLast(states, topicOf(QStringLiteral("rotation/state")),
                                  [](const support::MqttMessage& m) {
                                      return jsonObject(m.payload).value("seconds") == 7.5;
                                  });
    ASSERT_TRUE(last) << states.describe();
    EXPECT_EQ(jsonObject(last->payload).value("state"), "running");
    EXPECT_EQ(rotation().seconds(), 7.5);
}

TEST_F(BrokerCommands, TheCameraSelectShowsTheChosenOption) {
    connectBridge();
    support::Subscription& configs =
        subscribe({"homeassistant/select/" + kNode.toStdString() + "/camera/config"});
    configs.sync();
    ASSERT_EQ(configs.messages().size(), 1u);
    const QJsonObject select = jsonObject(configs.messages()[0].payload);
    const QJsonArray options = select.value("options").toArray();
    ASSERT_FALSE(options.isEmpty());
    const std::string choice = options.last().toString().toStdString();

    support::Subscription& states =
        subscribe({select.value("state_topic").toString().toStdString()});
    publish(QStringLiteral("rotation/set"), "start");
    // As Home Assistant sends an option: the option itself, to the command topic.
    broker->publish(select.value("command_topic").toString().toStdString(), choice);
    // The select reads its option with value_json.camera.
    EXPECT_TRUE(waitFor(states, [&](const Messages& all) {
        return !all.empty() && jsonObject(all.back().payload).value("camera").toString() ==
                                   QString::fromStdString(choice);
    })) << states.describe();
    EXPECT_EQ(commands(), Texts{"On 4"});
}

// Payloads that are not understood: one log line naming the topic, nothing sent.
struct Malformed {
    const char* name;
    const char* topic;  // under the bridge's topic
    std::string payload;
    // Kept by the broker from before the bridge connected.
    bool retained = false;
};
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

const Malformed kMalformed[] = {
    {"LowerCaseOn", "A5/set", "on"},
    {"BrokenJson", "A5/set", "{"},
    {"JsonArray", "A5/set", R"(["ON"])"},
    {"StateNeitherOnNorOff", "A5/set", R"({"state":"MAYBE"})"},
    {"BrightnessAbove255", "A5/set", R"({"state":"ON","brightness":300})"},
    {"BrightnessNotWhole", "A5/set", R"({"state":"ON","brightness":12.5})"},
    {"BrightnessAsText", "A5/set", R"({"state":"ON","brightness":"128"})"},
    {"BrightnessForAnAppliance", "A7/set", R"({"state":"ON","brightness":128})"},
    {"Empty", "A5/set", ""},
    {"LongerThan256Bytes", "A5/set", R"({"state":"ON"})" + std::string(243, ' ')},
    {"UnitNotConfigured", "B9/set", "ON"},
    {"NoUnitAtAll", "Z1/set", "ON"},
    {"RetainedCommand", "A5/set", "ON", true},
    {"RotationWordUnknown", "rotation/set", "toggle"},
    {"RotationWordInCapitals", "rotation/set", "START"},
    {"CameraOfAnotherHouse", "rotation/camera/set", "B3"},
    {"CameraNotANumber", "rotation/camera/set", "three"},
    {"CameraZero", "rotation/camera/set", "0"},
    {"SecondsZero", "rotation/seconds/set", "0"},
    {"SecondsNegative", "rotation/seconds/set", "-5"},
    {"SecondsNotANumber", "rotation/seconds/set", "abc"},
    {"SecondsTooMany", "rotation/seconds/set", "99999999"},
    {"SecondsBelowAMillisecond", "rotation/seconds/set", "0.0006"},
};

class BrokerMalformedPayload : public BridgeFixture,
                               public testing::WithParamInterface<Malformed> {};

TEST_P(BrokerMalformedPayload, IsLoggedOnceAndNothingIsSent) {
    const Malformed& c = GetParam();
    const QString topic = kTopic + u'/' + QLatin1String(c.topic);
    if (c.retained) publish(QLatin1String(c.topic), c.payload, true);
    connectBridge();
    // Running, so that a camera or the seconds would show in the state.
    publish(QStringLiteral("rotation/set"), "start");
    ASSERT_TRUE(waitUntil([&] { return rotation().stateName() == "running"; }));
    const double seconds = rotation().seconds();
    const QString loggedBefore = logText;
    if (!c.retained) publish(QLatin1String(c.topic), c.payload);

    ASSERT_TRUE(waitForLog(QStringLiteral("mqtt: ignored %1: ").arg(topic)))
        << logText.toStdString();
    // Whatever the bridge would do for it has been done by a later message's turn.
    publish(QStringLiteral("rotation/set"), "pause");
    ASSERT_TRUE(waitUntil([&] { return rotation().stateName() == "paused"; }));
    EXPECT_EQ(commands(), Texts{});
    EXPECT_EQ(rotation().waitingRequests(), 0);
    EXPECT_EQ(rotation().seconds(), seconds);
    EXPECT_EQ(rotation().currentUnit(), 0);
    const QStringList lines =
        logText.mid(c.retained ? 0 : loggedBefore.size()).split(u'\n').filter(topic);
    EXPECT_EQ(lines.size(), 1) << logText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ignored, BrokerMalformedPayload, testing::ValuesIn(kMalformed),
                         CaseName());

TEST_F(BrokerCommands, A256BytePayloadIsStillRead) {
    connectBridge();
    publish(QStringLiteral("A5/set"), R"({"state":"ON"})" + std::string(242, ' '));
    EXPECT_TRUE(waitUntil([&] { return commands() == Texts{"On 5"}; })) << logText.toStdString();
}

}  // namespace
}  // namespace brokertest
