// Alerts as recorders, sensors and automations raise them over a real broker:
// the topics of [alerts] (a recorder's ON/OFF, zigbee2mqtt's JSON), the
// bridge's own rotation/alert, and the rotation/switched events that tell
// each cut. Cameras A1 to A4; the rotation's own steps never fall due here.

#include <QFile>
#include <QRegularExpression>

#include "brokerfixture.h"
#include "casename.h"

namespace brokertest {
namespace {

using Texts = std::vector<std::string>;

const std::string kDriveway = "frigate/driveway/motion";
const std::string kPorch = "zigbee2mqtt/Porch sensor";

class BrokerAlerts : public BridgeFixture {
protected:
    BridgeConfig alertsConfig() {
        BridgeConfig c = bridgeConfig();
        c.alerts.sources = {
            AlertSource{QStringLiteral("A"), 3, QString::fromStdString(kDriveway), {}, 1},
            AlertSource{QStringLiteral("A"), 2, QString::fromStdString(kPorch),
                        QStringLiteral("occupancy"), 2}};
        return c;
    }
    // Running with A1 on, every switch told on `switched`.
    void startRotating(const BridgeConfig& c) {
        connectBridge(c);
        if (HasFatalFailure()) return;
        rotation().setAlertTimes(1500, 0);
        switched = &subscribe({topicOf(QStringLiteral("rotation/switched"))});
        switched->sync();
        publish(QStringLiteral("rotation/set"), "start");
        // The first camera at once, not after a minute.
        publish(QStringLiteral("rotation/set"), "next");
        ASSERT_TRUE(waitUntil([&] { return rotation().currentUnit() == 1; }));
    }
    bool waitForCommands(const Texts& expected) {
        return waitUntil([&] { return commands() == expected; });
    }
    Texts events() const {
        Texts found;
        for (const support::MqttMessage& m : switched->messages()) {
            const QJsonObject e = jsonObject(m.payload);
            EXPECT_FALSE(m.retained);
            EXPECT_TRUE(e.value("at").toString().endsWith(u'Z')) << m.payload;
            found.push_back((e.value("camera").toString() + u' ' +
                             e.value("previous").toString(QStringLiteral("-")) + u' ' +
                             e.value("reason").toString())
                                .toStdString());
        }
        return found;
    }
    support::Subscription* switched = nullptr;
};

// Two recorders' topics alert in turn; when both are quiet and their hold is
// over, the camera that was on comes back and the rotation goes on.
TEST_F(BrokerAlerts, RecorderAndSensorTopicsTakeTheScreenInTurnAndTheRotationGoesOn) {
    startRotating(alertsConfig());
    broker->publish(kDriveway, "ON");
    ASSERT_TRUE(waitForCommands({"Off 4", "On 1", "Off 1", "On 3"}))
        << testing::PrintToString(commands());
    EXPECT_EQ(rotation().alertUnit(), 3);
    broker->publish(kPorch, R"({"occupancy":true,"battery":97})");
    ASSERT_TRUE(waitForCommands({"Off 4", "On 1", "Off 1", "On 3", "Off 3", "On 2"}));
    broker->publish(kPorch, R"({"occupancy":false,"battery":97})");
    // The driveway still moves: its camera comes back once the porch's hold is over.
    ASSERT_TRUE(
        waitForCommands({"Off 4", "On 1", "Off 1", "On 3", "Off 3", "On 2", "Off 2", "On 3"}));
    broker->publish(kDriveway, "off");
    ASSERT_TRUE(waitForCommands(
        {"Off 4", "On 1", "Off 1", "On 3", "Off 3", "On 2", "Off 2", "On 3", "Off 3", "On 1"}));
    EXPECT_EQ(rotation().alertUnit(), 0);
    EXPECT_EQ(rotation().stateName(), "running");
    // Armed once the On's result is back from the transmitter's thread.
    EXPECT_TRUE(waitUntil([&] { return rotation().nextSwitchMs() > 0; })) << "the rotation goes on";
    ASSERT_TRUE(waitFor(*switched, [](const Messages& all) { return all.size() >= 5; }));
    EXPECT_EQ(events(),
              (Texts{"A1 - next", "A3 A1 alert", "A2 A3 alert", "A3 A2 alert", "A1 A3 rotation"}));
}

// A recorder that died keeps its last ON retained: no alert from it.
TEST_F(BrokerAlerts, ARetainedStateRaisesNothing) {
    broker->publish(kDriveway, "ON", true);
    startRotating(alertsConfig());
    QTest::qWait(300);
    EXPECT_EQ(rotation().alertUnit(), 0);
    EXPECT_EQ(commands(), (Texts{"Off 4", "On 1"}));
}

// Nor when the bridge subscribes while the rotation runs (a broker it
// reconnects to sends the retained state again).
TEST_F(BrokerAlerts, ARetainedStateRaisesNothingWhileTheRotationRuns) {
    broker->publish(kDriveway, "ON", true);
    rotation().start({});
    ASSERT_TRUE(waitUntil([&] { return rotation().stateName() == "running"; }));
    connectBridge(alertsConfig());
    support::Subscription& watch = subscribe({kDriveway});
    ASSERT_TRUE(waitFor(watch, [](const Messages& all) { return !all.empty(); }));
    QTest::qWait(300);
    EXPECT_EQ(rotation().alertUnit(), 0);
    EXPECT_TRUE(commands().empty()) << testing::PrintToString(commands());
}

// A camera of another house (which rotavued refuses at the start) switches
// nothing if the bridge is given one: its house letter is never the rotation's.
TEST_F(BrokerAlerts, ARecordersCameraOfAnotherHouseSwitchesNothing) {
    BridgeConfig c = alertsConfig();
    c.alerts.sources = {
        AlertSource{QStringLiteral("B"), 3, QString::fromStdString(kDriveway), {}, 1}};
    startRotating(c);
    broker->publish(kDriveway, "ON");
    ASSERT_TRUE(waitForLog(QStringLiteral("B3: the cameras are in house A")))
        << logText.toStdString();
    EXPECT_EQ(rotation().alertUnit(), 0);
    EXPECT_EQ(commands(), (Texts{"Off 4", "On 1"}));
}

// A topic that feeds two cameras: one message the bridge cannot read is one line.
TEST_F(BrokerAlerts, AMessageForTwoCamerasIsIgnoredWithOneLine) {
    BridgeConfig c = alertsConfig();
    c.alerts.sources.push_back(
        AlertSource{QStringLiteral("A"), 4, QString::fromStdString(kDriveway), {}, 3});
    startRotating(c);
    broker->publish(kDriveway, "maybe");
    ASSERT_TRUE(waitForLog(QStringLiteral("give ON or OFF, true or false, 1 or 0")))
        << logText.toStdString();
    QTest::qWait(200);
    EXPECT_EQ(logLinesWith(QStringLiteral("mqtt: ignored")), 1) << logText.toStdString();
}

struct AlertPayloadCase {
    const char* name;
    std::string topic;
    const char* payload;
    const char* logged;  // "" when it raises the alert
};
void PrintTo(const AlertPayloadCase& c, std::ostream* os) { *os << c.name; }

const AlertPayloadCase kPayloads[] = {
    {"UnitCode", "rotation/alert", "A3", ""},
    {"Unit", "rotation/alert", "3", ""},
    {"Json", "rotation/alert", R"({"camera":"A3","seconds":20})", ""},
    {"AnotherHouse", "rotation/alert", "B3", "the cameras are in house A"},
    // 0 is the configured hold, as everywhere else; the seconds are checked as given.
    {"JsonZeroSecondsIsTheConfiguredHold", "rotation/alert", R"({"camera":"A3","seconds":0})", ""},
    {"JsonSecondsBelowAMillisecond", "rotation/alert", R"({"camera":"A3","seconds":0.0004})",
     "give seconds of 0 (the configured hold) or from 0.001 to 2147483.647"},
    {"JsonSecondsAboveTheTimers", "rotation/alert", R"({"camera":"A3","seconds":3000000})",
     "give seconds of 0 (the configured hold) or from 0.001 to 2147483.647"},
    {"RecorderWord", "", "maybe", "give ON or OFF, true or false, 1 or 0"},
};

class BrokerAlertPayload : public BrokerAlerts,
                           public testing::WithParamInterface<AlertPayloadCase> {};

TEST_P(BrokerAlertPayload, RaisesTheAlertOrIsIgnoredWithOneLine) {
    const AlertPayloadCase& c = GetParam();
    startRotating(alertsConfig());
    if (c.topic.empty()) {
        broker->publish(kDriveway, c.payload);
    } else {
        publish(QString::fromStdString(c.topic), c.payload);
    }
    if (*c.logged) {
        ASSERT_TRUE(waitForLog(QLatin1String(c.logged))) << logText.toStdString();
        EXPECT_EQ(logLinesWith(QStringLiteral("mqtt: ignored")), 1);
        EXPECT_EQ(rotation().alertUnit(), 0);
    } else {
        ASSERT_TRUE(waitUntil([&] { return rotation().alertUnit() == 3; }));
        ASSERT_TRUE(waitForCommands({"Off 4", "On 1", "Off 1", "On 3"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, BrokerAlertPayload, testing::ValuesIn(kPayloads), CaseName());

// While a person has chosen a camera (paused) an alert switches nothing; the
// state tells the alert while one holds.
TEST_F(BrokerAlerts, WhilePausedNothingIsSwitchedAndTheStateShowsTheAlertWhileItHolds) {
    startRotating(alertsConfig());
    support::Subscription& state = subscribe({topicOf(QStringLiteral("rotation/state"))});
    publish(QStringLiteral("rotation/set"), "pause");
    ASSERT_TRUE(waitUntil([&] { return rotation().stateName() == "paused"; }));
    broker->publish(kDriveway, "ON");
    ASSERT_TRUE(waitForLog(QStringLiteral("alert: A3 switches nothing, the rotation is paused")));
    EXPECT_EQ(commands(), (Texts{"Off 4", "On 1"}));
    publish(QStringLiteral("rotation/set"), "resume");
    publish(QStringLiteral("rotation/alert"), "A2");
    const auto held = waitForLast(state, topicOf(QStringLiteral("rotation/state")),
                                  [](const support::MqttMessage& m) {
                                      return jsonObject(m.payload).value("alert") == "A2" &&
                                             jsonObject(m.payload).value("reason") == "alert";
                                  });
    ASSERT_TRUE(held) << state.describe();
    ASSERT_TRUE(waitForLast(state, topicOf(QStringLiteral("rotation/state")),
                            [](const support::MqttMessage& m) {
                                return jsonObject(m.payload).value("alert").isNull() &&
                                       jsonObject(m.payload).value("camera") == "A1";
                            }))
        << state.describe();
}

// What the Home Assistant blueprint publishes, rendered for camera A3 and 20
// seconds as Home Assistant would: the bridge takes it as an alert.
TEST_F(BrokerAlerts, TheBlueprintsMessageRaisesTheAlert) {
    QFile file(QStringLiteral(BLUEPRINT_PATH));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString yaml = QString::fromUtf8(file.readAll());
    const auto payload =
        QRegularExpression(QStringLiteral("\\n\\s+payload: '(.*)'\\n")).match(yaml);
    ASSERT_TRUE(payload.hasMatch());
    ASSERT_TRUE(yaml.contains(QStringLiteral("topic: \"{{ topic }}/rotation/alert\"")));
    QString rendered = payload.captured(1);
    rendered.replace(QStringLiteral("{{ camera }}"), QStringLiteral("A3"))
        .replace(QStringLiteral("{{ seconds | float }}"), QStringLiteral("20.0"));
    startRotating(alertsConfig());
    publish(QStringLiteral("rotation/alert"), rendered.toStdString());
    ASSERT_TRUE(waitUntil([&] { return rotation().alertUnit() == 3; })) << logText.toStdString();
    EXPECT_GT(rotation().alertUntilMs() - rotation().now(), 15000);
}

}  // namespace
}  // namespace brokertest
