// Home Assistant's view: the configs it discovers the transmitter and the
// units by, as the broker keeps them, and everything sent again when the
// hub comes back.

#include <QElapsedTimer>
#include <QJsonArray>
#include <set>

#include "brokerfixture.h"
#include "casename.h"

namespace brokertest {
namespace {

const std::string kPrefix = "homeassistant/";

std::string configTopic(const char* component, const char* object) {
    return kPrefix + component + "/" + kNode.toStdString() + "/" + object + "/config";
}

std::vector<std::string> strings(const QJsonValue& value) {
    std::vector<std::string> result;
    for (const QJsonValue& item : value.toArray()) result.push_back(item.toString().toStdString());
    return result;
}

// One entity: where its config is and what it names.
struct Entity {
    const char* name;
    const char* component;
    const char* object;
    const char* commandTopic;  // under the bridge's topic; "" for none
    const char* stateTopic;    // likewise
    const char* deviceName;    // "" for the transmitter's own device
};
void PrintTo(const Entity& e, std::ostream* os) { *os << e.name; }

const Entity kEntities[] = {
    {"LampIsALight", "light", "a5", "A5/set", "A5/state", "Hall lamp"},
    {"ApplianceIsASwitch", "switch", "a7", "A7/set", "A7/state", "Fan"},
    {"CameraSelect", "select", "camera", "rotation/camera/set", "rotation/state", ""},
    {"NextButton", "button", "next", "rotation/set", "", ""},
    {"PauseButton", "button", "pause", "rotation/set", "", ""},
    {"ResumeButton", "button", "resume", "rotation/set", "", ""},
    {"RotationSwitch", "switch", "rotation", "rotation/set", "rotation/state", ""},
    {"CameraOnSensor", "sensor", "camera_on", "", "rotation/state", ""},
    {"SecondsNumber", "number", "seconds", "rotation/seconds/set", "rotation/state", ""},
    {"SwitchedEvent", "event", "switched", "", "rotation/switched", ""},
    {"AlertBinarySensor", "binary_sensor", "alert", "", "rotation/state", ""},
};

class BrokerDiscovery : public BridgeFixture {
protected:
    // The configs as Home Assistant meets them when it subscribes: stored ones.
    Messages storedConfigs() {
        support::Subscription& later = subscribe({kPrefix + "+/+/+/config"});
        later.sync();
        return later.messages();
    }
};

class BrokerDiscoveredEntity : public BrokerDiscovery,
                               public testing::WithParamInterface<Entity> {};

TEST_P(BrokerDiscoveredEntity, IsRetainedWithTheKeysHomeAssistantReads) {
    const Entity& e = GetParam();
    connectBridge();
    const Messages configs = on(storedConfigs(), configTopic(e.component, e.object));
    ASSERT_EQ(configs.size(), 1u) << "no config for " << e.name;
    EXPECT_TRUE(configs[0].retained);

    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(configs[0].payload), &error);
    ASSERT_TRUE(document.isObject())
        << error.errorString().toStdString() << ": " << configs[0].payload;
    const QJsonObject config = document.object();

    EXPECT_EQ(config.value("unique_id").toString(), kNode + u'_' + QLatin1String(e.object));
    std::vector<std::string> availability;
    for (const QJsonValue& a : config.value("availability").toArray())
        availability.push_back(a.toObject().value("topic").toString().toStdString());
    EXPECT_EQ(availability, (std::vector<std::string>{topicOf(QStringLiteral("status")),
                                                      topicOf(QStringLiteral("transmitter"))}));
    EXPECT_EQ(config.value("availability_mode").toString(), "all");
    // One way of availability only, and none of the keys Home Assistant
    // has dropped or allows only in device discovery.
    for (const char* key : {"availability_topic", "object_id", "platform"})
        EXPECT_FALSE(config.contains(QLatin1String(key))) << key;
    EXPECT_EQ(config.value("origin").toObject().value("name").toString(), "rotavued");

    const auto expectTopic = [&](const char* key, const char* suffix) {
        if (*suffix)
            EXPECT_EQ(config.value(QLatin1String(key)).toString().toStdString(),
                      topicOf(QLatin1String(suffix)))
                << key;
        else
            EXPECT_FALSE(config.contains(QLatin1String(key))) << key;
    };
    expectTopic("command_topic", e.commandTopic);
    expectTopic("state_topic", e.stateTopic);

    const QJsonObject device = config.value("device").toObject();
    const std::vector<std::string> ids = strings(device.value("identifiers"));
    ASSERT_FALSE(ids.empty());
    if (*e.deviceName) {
        // Each unit a device of its own, reached through the transmitter.
        EXPECT_EQ(device.value("name").toString().toStdString(), e.deviceName);
        EXPECT_EQ(device.value("via_device").toString(), kNode);
        EXPECT_NE(ids, std::vector<std::string>{kNode.toStdString()});
    } else {
        EXPECT_EQ(ids, std::vector<std::string>{kNode.toStdString()});
        EXPECT_FALSE(device.contains("via_device"));
    }
}

INSTANTIATE_TEST_SUITE_P(Config, BrokerDiscoveredEntity, testing::ValuesIn(kEntities), CaseName());

TEST_F(BrokerDiscovery, EveryConfigIsOneOfOursWithAUniqueId) {
    connectBridge();
    std::set<std::string> topics;
    std::set<QString> ids;
    for (const support::MqttMessage& message : storedConfigs()) {
        topics.insert(message.topic);
        ids.insert(jsonObject(message.payload).value("unique_id").toString());
    }
    std::set<std::string> expected;
    for (const Entity& e : kEntities) expected.insert(configTopic(e.component, e.object));
    EXPECT_EQ(topics, expected);
    EXPECT_EQ(ids.size(), std::size(kEntities));
}

TEST_F(BrokerDiscovery, TheLightTakesJsonWithBrightness) {
    connectBridge();
    const Messages configs = on(storedConfigs(), configTopic("light", "a5"));
    ASSERT_EQ(configs.size(), 1u);
    const QJsonObject light = jsonObject(configs[0].payload);
    EXPECT_EQ(light.value("schema").toString(), "json");
    EXPECT_EQ(strings(light.value("supported_color_modes")),
              std::vector<std::string>{"brightness"});
    // The scale the state and the commands use.
    EXPECT_EQ(light.value("brightness_scale").toInt(255), 255);
}

TEST_F(BrokerDiscovery, TheCameraSelectOffersTheRotationsUnits) {
    connectBridge();
    const Messages configs = on(storedConfigs(), configTopic("select", "camera"));
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(strings(jsonObject(configs[0].payload).value("options")),
              (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
}

TEST_F(BrokerDiscovery, AUnitNoLongerConfiguredIsRemoved) {
    // Left by a run whose [units] had A9.
    const std::string ghost = configTopic("light", "a9");
    broker->publish(ghost, R"({"unique_id":"rotavued_test_a9"})", true);
    support::Subscription& watch = subscribe({ghost});
    connectBridge();
    EXPECT_TRUE(waitFor(watch, [&](const Messages& all) {
        return !all.empty() && all.back().payload.empty();
    })) << watch.describe();
    EXPECT_TRUE(on(storedConfigs(), ghost).empty());
    EXPECT_EQ(logLinesWith(QStringLiteral("removed ") + QString::fromStdString(ghost)), 1)
        << logText.toStdString();
    // Ours stay.
    EXPECT_EQ(on(storedConfigs(), configTopic("light", "a5")).size(), 1u);
}

TEST_F(BrokerDiscovery, HomeAssistantOnlineGetsEverythingAgain) {
    connectBridge();
    support::Subscription& lamp = subscribe({topicOf(QStringLiteral("A5/state"))});
    publish(QStringLiteral("A5/set"), "ON");
    ASSERT_TRUE(waitFor(lamp, [](const Messages& all) { return !all.empty(); }));

    support::Subscription& watch = subscribe({kPrefix + "+/+/+/config", topicOf("#")});
    watch.sync();
    const std::size_t before = watch.messages().size();
    broker->publish("homeassistant/status", "online");
    ASSERT_TRUE(waitFor(watch, [&](const Messages& all) {
        const Republished r = republished(all, before);
        return r.configs == std::size(kEntities) && r.online && r.rotation && r.lamp;
    })) << watch.describe();
}

TEST_F(BrokerDiscovery, HomeAssistantOnlineIsAnsweredAfterASecondAtTheEarliest) {
    connectBridge();
    bridge->setRepublishDelay(1000, 5000);
    support::Subscription& watch = subscribe({kPrefix + "+/+/+/config"});
    watch.sync();
    const std::size_t before = watch.messages().size();
    QElapsedTimer waited;
    waited.start();
    broker->publish("homeassistant/status", "online");
    ASSERT_TRUE(waitFor(watch, [&](const Messages& all) { return all.size() > before; }))
        << watch.describe();
    EXPECT_GE(waited.elapsed(), 1000);
}

TEST_F(BrokerDiscovery, HomeAssistantOnlineKeptByTheBrokerIsNoReturn) {
    // A birth message published retained, as some setups do.
    broker->publish("homeassistant/status", "online", true);
    const std::string stateTopic = topicOf(QStringLiteral("rotation/state"));
    support::Subscription& watch = subscribe({kPrefix + "+/+/+/config", stateTopic});
    connectBridge();
    // Read after the kept "online": once the rotation runs, a republish it
    // started would be under way, and once the timer is idle it has gone out.
    publish(QStringLiteral("rotation/set"), "start");
    ASSERT_TRUE(waitUntil([&] { return rotation().stateName() == "running"; }));
    ASSERT_TRUE(waitUntil([&] { return !bridge->republishTimer().isActive(); }));
    // The bridge publishes the stopped rotation after anything republished.
    publish(QStringLiteral("rotation/set"), "stop");
    ASSERT_TRUE(waitFor(watch, [&](const Messages& all) {
        bool running = false;
        for (const support::MqttMessage& m : on(all, stateTopic)) {
            const QJsonValue state = jsonObject(m.payload).value("state");
            if (state == "running") running = true;
            if (running && state == "stopped") return true;
        }
        return false;
    })) << watch.describe();
    EXPECT_EQ(republished(watch.messages()).configs, std::size(kEntities)) << watch.describe();
}

TEST_F(BrokerDiscovery, HomeAssistantOfflineIsNoCue) {
    connectBridge();
    broker->publish("homeassistant/status", "offline");
    // Read after the one before: once it is logged, "offline" has been seen.
    publish(QStringLiteral("A5/set"), "toggle");
    ASSERT_TRUE(waitForLog(QStringLiteral("ignored rotavue/test/A5/set")));
    EXPECT_FALSE(bridge->republishTimer().isActive());
}

}  // namespace
}  // namespace brokertest
