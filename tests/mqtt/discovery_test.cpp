// Home Assistant's discovery configs: topics it accepts, ids it can tell
// apart, and payloads that use only the keys its MQTT integration documents
// for each component (a misspelt key is silently ignored there, so nothing
// else would notice).

#include "discovery.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <map>
#include <set>

#include "beginchecks.h"
#include "casename.h"

namespace {

using Keys = std::set<QString>;

// The documented discovery keys, in full (we send no abbreviations).
const Keys kSharedKeys = {"unique_id",
                          "name",
                          "default_entity_id",
                          "availability_topic",
                          "availability",
                          "payload_available",
                          "payload_not_available",
                          "availability_mode",
                          "availability_template",
                          "device",
                          "origin",
                          "entity_category",
                          "icon",
                          "enabled_by_default",
                          "encoding",
                          "entity_picture",
                          "qos",
                          "retain",
                          "optimistic"};
const Keys kDeviceKeys = {
    "identifiers",       "connections", "name",       "manufacturer",  "model",
    "model_id",          "sw_version",  "hw_version", "serial_number", "suggested_area",
    "configuration_url", "via_device"};
const Keys kOriginKeys = {"name", "sw_version", "support_url"};
const std::map<QString, Keys> kComponentKeys = {
    {"light",
     {"schema", "command_topic", "state_topic", "brightness_scale", "supported_color_modes",
      "brightness", "effect", "effect_list", "flash", "flash_time_short", "flash_time_long",
      "transition", "white_scale", "min_kelvin", "max_kelvin", "color_temp_kelvin"}},
    {"switch",
     {"command_topic", "state_topic", "payload_on", "payload_off", "state_on", "state_off",
      "value_template", "command_template", "device_class"}},
    {"select", {"command_topic", "state_topic", "options", "value_template", "command_template"}},
    {"button", {"command_topic", "payload_press", "command_template", "device_class"}},
    {"sensor",
     {"state_topic", "value_template", "unit_of_measurement", "device_class", "state_class",
      "expire_after", "force_update", "suggested_display_precision"}},
    {"number",
     {"command_topic", "state_topic", "payload_reset", "min", "max", "step", "mode",
      "unit_of_measurement", "value_template", "command_template", "device_class"}},
    {"event",
     {"state_topic", "event_types", "value_template", "device_class", "json_attributes_topic",
      "json_attributes_template"}},
    {"binary_sensor",
     {"state_topic", "value_template", "payload_on", "payload_off", "device_class", "expire_after",
      "force_update", "off_delay"}},
    {"image", {"image_topic", "content_type", "image_encoding", "url_topic", "url_template"}},
};
// What each component cannot be discovered without.
const std::map<QString, Keys> kRequiredKeys = {
    {"light", {"command_topic", "schema"}},
    {"switch", {"command_topic"}},
    {"select", {"command_topic", "options"}},
    {"button", {"command_topic"}},
    {"sensor", {"state_topic"}},
    {"number", {"command_topic"}},
    {"event", {"state_topic", "event_types"}},
    {"binary_sensor", {"state_topic"}},
    {"image", {"image_topic"}},
};

BridgeConfig garageConfig(const QString& clientId = QStringLiteral("rotavued-garage")) {
    BridgeConfig config;
    config.clientId = clientId;
    config.topic = QStringLiteral("rotavue/garage");
    BridgeUnit lamp;
    lamp.house = QStringLiteral("A");
    lamp.unit = 5;
    lamp.dimmable = true;
    lamp.name = QStringLiteral("Hall lamp");
    BridgeUnit fan = lamp;
    fan.unit = 16;
    fan.dimmable = false;
    fan.name = QStringLiteral("Fan");
    config.units = {lamp, fan};
    return config;
}

const RotationRange kCameras{QStringLiteral("C"), 2, 5};

QJsonObject payload(const DiscoveryMessage& m) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(m.payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << m.topic.toStdString();
    EXPECT_TRUE(document.isObject()) << m.topic.toStdString();
    return document.object();
}

const DiscoveryMessage* find(const std::vector<DiscoveryMessage>& messages, const char* component,
                             const char* objectId) {
    for (const DiscoveryMessage& m : messages)
        if (m.component == QLatin1String(component) && m.objectId == QLatin1String(objectId))
            return &m;
    ADD_FAILURE() << "no " << component << " " << objectId;
    return nullptr;
}

// A value as JSON text, so that a failure shows it: "json", ["brightness"], 255.
std::string field(const QJsonObject& object, const char* key) {
    if (!object.contains(QLatin1String(key))) return "(none)";
    const QByteArray text =
        QJsonDocument(QJsonArray{object.value(QLatin1String(key))}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString();
}

std::vector<std::string> keysOutside(const QJsonObject& object, const Keys& allowed,
                                     const Keys& alsoAllowed = {}) {
    std::vector<std::string> unknown;
    for (const QString& key : object.keys())
        if (!allowed.count(key) && !alsoAllowed.count(key)) unknown.push_back(key.toStdString());
    return unknown;
}

struct NodeCase {
    std::string name;
    const char* clientId;
    const char* node;
};
void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryTopics : public testing::TestWithParam<NodeCase> {};

// The topic's levels must be of the characters Home Assistant allows, or
// it drops the config.
TEST_P(DiscoveryTopics, AreUnderThePrefixWithTheNodeAndObjectInTheAllowedCharacters) {
    BridgeConfig config = garageConfig(QString::fromUtf8(GetParam().clientId));
    config.discoveryPrefix = QStringLiteral("ha/discovery");
    const QString node = discoveryNode(config);
    EXPECT_EQ(node.toStdString(), GetParam().node);
    static const QRegularExpression kTopic(
        QStringLiteral("^ha/discovery/([a-z_]+)/([a-zA-Z0-9_-]+)/([a-zA-Z0-9_-]+)/config$"));
    std::set<QString> uniqueIds;
    std::set<std::pair<QString, QString>> objects;
    for (const DiscoveryMessage& m : discoveryMessages(config, kCameras, QStringLiteral("1.2"))) {
        const auto match = kTopic.match(m.topic);
        ASSERT_TRUE(match.hasMatch()) << m.topic.toStdString();
        EXPECT_EQ(match.captured(1).toStdString(), m.component.toStdString());
        EXPECT_EQ(match.captured(2).toStdString(), node.toStdString());
        EXPECT_EQ(match.captured(3).toStdString(), m.objectId.toStdString());
        const QString uniqueId = payload(m).value(QStringLiteral("unique_id")).toString();
        EXPECT_TRUE(uniqueId.startsWith(node)) << uniqueId.toStdString();
        EXPECT_TRUE(uniqueIds.insert(uniqueId).second) << "twice: " << uniqueId.toStdString();
        objects.emplace(m.component, m.objectId);
    }
    // A light or switch per unit, and the rotation's controls.
    EXPECT_EQ(objects, (std::set<std::pair<QString, QString>>{{"light", "a5"},
                                                              {"switch", "a16"},
                                                              {"select", "camera"},
                                                              {"button", "next"},
                                                              {"button", "pause"},
                                                              {"button", "resume"},
                                                              {"switch", "rotation"},
                                                              {"sensor", "camera_on"},
                                                              {"number", "seconds"},
                                                              {"event", "switched"},
                                                              {"binary_sensor", "alert"}}));
}

INSTANTIATE_TEST_SUITE_P(ClientIds, DiscoveryTopics,
                         testing::Values(NodeCase{"Default", "rotavued-garage", "rotavued-garage"},
                                         NodeCase{"Underscores", "cams_1", "cams_1"},
                                         NodeCase{"DotsAndSpaces", "rotavued.garage home",
                                                  "rotavued_garage_home"},
                                         NodeCase{"SlashesAndWildcards", "a/b+c#d", "a_b_c_d"},
                                         NodeCase{"NonAscii",
                                                  "k\xc3\xbc"
                                                  "che",
                                                  "k_che"}),
                         CaseName());

const VideoOffer kVideo{{QStringLiteral("C2"), QStringLiteral("C3"), QStringLiteral("C9")},
                        QStringLiteral("http://garage-box:8090/cameras.json")};

// A key Home Assistant does not know is ignored without a word: a misspelt
// or outdated one would quietly lose its setting.
TEST(DiscoveryPayloads, UseOnlyTheDocumentedKeysOfTheirComponent) {
    const BridgeConfig config = garageConfig();
    for (const DiscoveryMessage& m :
         discoveryMessages(config, kCameras, QStringLiteral("1.2"), kVideo)) {
        SCOPED_TRACE(m.topic.toStdString());
        const QJsonObject entity = payload(m);
        ASSERT_TRUE(kComponentKeys.count(m.component)) << m.component.toStdString();
        EXPECT_EQ(keysOutside(entity, kSharedKeys, kComponentKeys.at(m.component)),
                  std::vector<std::string>{});
        for (const QString& key : kRequiredKeys.at(m.component))
            EXPECT_TRUE(entity.contains(key)) << "missing " << key.toStdString();
        EXPECT_FALSE(entity.contains(QStringLiteral("availability")) &&
                     entity.contains(QStringLiteral("availability_topic")))
            << "not both";
        // Available only while both the service and its transmitter are.
        EXPECT_EQ(field(entity, "availability"),
                  R"([{"topic":"rotavue/garage/status"},{"topic":"rotavue/garage/transmitter"}])");
        EXPECT_EQ(field(entity, "availability_mode"), R"("all")");
        // Every topic is one of ours, under the configured topic.
        for (const QString& key : entity.keys()) {
            if (key.endsWith(QLatin1String("_topic"))) {
                EXPECT_TRUE(entity.value(key).toString().startsWith(config.topic + u'/'))
                    << key.toStdString();
            }
        }

        const QJsonObject device = entity.value(QStringLiteral("device")).toObject();
        EXPECT_EQ(keysOutside(device, kDeviceKeys), std::vector<std::string>{});
        EXPECT_FALSE(device.value(QStringLiteral("identifiers")).toArray().isEmpty());
        const QJsonObject origin = entity.value(QStringLiteral("origin")).toObject();
        EXPECT_EQ(keysOutside(origin, kOriginKeys), std::vector<std::string>{});
        EXPECT_EQ(field(origin, "name"), R"("rotavued")");
        EXPECT_EQ(field(origin, "sw_version"), R"("1.2")");
    }
}

// Each camera's picture as an image of JPEG bytes, retained on its own topic,
// and the capture's state as a diagnostic; the server's page on the device.
TEST(DiscoveryPayloads, TheVideoIsAPicturePerCameraAndItsState) {
    const auto messages =
        discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2"), kVideo);
    for (const char* camera : {"c2", "c3", "c9"}) {
        const DiscoveryMessage* image =
            find(messages, "image", (std::string("picture_") + camera).c_str());
        ASSERT_TRUE(image);
        const QJsonObject entity = payload(*image);
        EXPECT_EQ(field(entity, "image_topic"),
                  "\"rotavue/garage/camera/" + QString::fromLatin1(camera).toUpper().toStdString() +
                      "/image\"");
        EXPECT_EQ(field(entity, "content_type"), R"("image/jpeg")");
        EXPECT_EQ(field(entity.value(QStringLiteral("device")).toObject(), "configuration_url"),
                  R"("http://garage-box:8090/cameras.json")");
    }
    const DiscoveryMessage* state = find(messages, "sensor", "video");
    ASSERT_TRUE(state);
    EXPECT_EQ(field(payload(*state), "state_topic"), R"("rotavue/garage/video")");
    EXPECT_EQ(field(payload(*state), "entity_category"), R"("diagnostic")");
    // Without video, none of it; a server on loopback is no page for another computer.
    for (const DiscoveryMessage& m :
         discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2")))
        EXPECT_NE(m.component, "image");
    const auto local = discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2"),
                                         VideoOffer{{QStringLiteral("C2")}, QString()});
    EXPECT_EQ(
        field(
            payload(*find(local, "image", "picture_c2")).value(QStringLiteral("device")).toObject(),
            "configuration_url"),
        "(none)");
}

TEST(DiscoveryPayloads, ALampIsAJsonLightOfBrightnessOnly) {
    const auto messages = discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2"));
    const DiscoveryMessage* light = find(messages, "light", "a5");
    ASSERT_TRUE(light);
    const QJsonObject entity = payload(*light);
    EXPECT_EQ(field(entity, "schema"), R"("json")");
    EXPECT_EQ(field(entity, "supported_color_modes"), R"(["brightness"])");
    // The scale of the state's brightness: 255 is also what is meant without it.
    EXPECT_EQ(entity.value(QStringLiteral("brightness_scale")).toInt(255), 255);
    EXPECT_EQ(field(entity, "command_topic"), R"("rotavue/garage/A5/set")");
    EXPECT_EQ(field(entity, "state_topic"), R"("rotavue/garage/A5/state")");
    // Home Assistant offers both unless told: the module does neither.
    EXPECT_EQ(field(entity, "flash"), "false");
    EXPECT_EQ(field(entity, "transition"), "false");
}

// Every seconds the service takes and publishes lies in the number's range,
// or Home Assistant logs an error at every state.
TEST(DiscoveryPayloads, TheSecondsNumberSpansWhatTheServiceTakes) {
    const auto messages = discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2"));
    const DiscoveryMessage* number = find(messages, "number", "seconds");
    ASSERT_TRUE(number);
    const QJsonObject entity = payload(*number);
    EXPECT_EQ(entity.value(QStringLiteral("min")).toDouble(), 0.001);
    EXPECT_EQ(entity.value(QStringLiteral("max")).toDouble(), 2147483.647);
    EXPECT_EQ(entity.value(QStringLiteral("step")).toDouble(), 0.001);
    for (const char* seconds : {"0.001", "2147483.647"})
        EXPECT_TRUE(intervalMs(QLatin1String(seconds))) << seconds;
    EXPECT_FALSE(intervalMs(QStringLiteral("0.0004")));
    EXPECT_FALSE(intervalMs(QStringLiteral("2147483.648")));
}

TEST(DiscoveryPayloads, AnApplianceIsASwitchOfOnAndOff) {
    const auto messages = discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2"));
    const DiscoveryMessage* appliance = find(messages, "switch", "a16");
    ASSERT_TRUE(appliance);
    const QJsonObject entity = payload(*appliance);
    // What the bridge takes on A16/set, and what its state carries.
    EXPECT_EQ(
        entity.value(QStringLiteral("payload_on")).toString(QStringLiteral("ON")).toStdString(),
        "ON");
    EXPECT_EQ(
        entity.value(QStringLiteral("payload_off")).toString(QStringLiteral("OFF")).toStdString(),
        "OFF");
    // The state topic carries {"state":"ON"}: compared whole it would never be on.
    EXPECT_NE(field(entity, "value_template").find("value_json.state"), std::string::npos)
        << field(entity, "value_template");
    EXPECT_EQ(field(entity, "command_topic"), R"("rotavue/garage/A16/set")");
    EXPECT_EQ(field(entity, "state_topic"), R"("rotavue/garage/A16/state")");
}

TEST(DiscoveryPayloads, TheCameraSelectOffersTheUnitsOfTheRange) {
    const auto messages = discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2"));
    const DiscoveryMessage* select = find(messages, "select", "camera");
    ASSERT_TRUE(select);
    EXPECT_EQ(field(payload(*select), "options"), R"(["C2","C3","C4","C5"])");
    EXPECT_EQ(field(payload(*select), "command_topic"), R"("rotavue/garage/rotation/camera/set")");
}

// The transmitter is one device with the rotation's controls; each unit is a
// device of its own reached through it, named as [units] names it.
TEST(DiscoveryPayloads, EachUnitIsADeviceReachedThroughTheTransmitter) {
    const auto messages = discoveryMessages(garageConfig(), kCameras, QStringLiteral("1.2"));
    const DiscoveryMessage* select = find(messages, "select", "camera");
    ASSERT_TRUE(select);
    const QJsonObject transmitter = payload(*select).value(QStringLiteral("device")).toObject();
    const QJsonValue transmitterId =
        transmitter.value(QStringLiteral("identifiers")).toArray().first();
    ASSERT_TRUE(transmitterId.isString());
    EXPECT_FALSE(transmitter.contains(QStringLiteral("via_device")));

    std::set<QString> deviceIds{transmitterId.toString()};
    const std::pair<const char*, const char*> units[] = {{"light", "a5"}, {"switch", "a16"}};
    const char* names[] = {"Hall lamp", "Fan"};
    for (std::size_t i = 0; i < std::size(units); ++i) {
        const DiscoveryMessage* m = find(messages, units[i].first, units[i].second);
        ASSERT_TRUE(m);
        const QJsonObject device = payload(*m).value(QStringLiteral("device")).toObject();
        EXPECT_EQ(device.value(QStringLiteral("via_device")).toString().toStdString(),
                  transmitterId.toString().toStdString());
        EXPECT_EQ(device.value(QStringLiteral("name")).toString().toStdString(), names[i]);
        const QJsonArray ids = device.value(QStringLiteral("identifiers")).toArray();
        ASSERT_FALSE(ids.isEmpty());
        EXPECT_TRUE(deviceIds.insert(ids.first().toString()).second)
            << "a unit shares a device id: " << ids.first().toString().toStdString();
    }
    // The rotation's other controls are on the transmitter's device.
    for (const DiscoveryMessage& m : messages) {
        if (m.objectId == QLatin1String("a5") || m.objectId == QLatin1String("a16")) continue;
        const QJsonObject device = payload(m).value(QStringLiteral("device")).toObject();
        EXPECT_EQ(
            device.value(QStringLiteral("identifiers")).toArray().first().toString().toStdString(),
            transmitterId.toString().toStdString())
            << m.topic.toStdString();
    }
}

}  // namespace
