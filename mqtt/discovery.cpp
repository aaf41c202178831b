#include "discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "beginchecks.h"

namespace {

class Builder {
public:
    Builder(const BridgeConfig& config, QString version, const std::optional<VideoOffer>& video)
        : m_config(config),
          m_node(discoveryNode(config)),
          m_version(std::move(version)),
          m_video(video) {}

    std::vector<DiscoveryMessage> messages(const RotationRange& rotation) {
        for (const BridgeUnit& unit : m_config.units) addUnit(unit);
        addRotation(rotation);
        if (m_video) addVideo(*m_video);
        return std::move(m_messages);
    }

private:
    QString topic(const QString& suffix) const { return m_config.topic + u'/' + suffix; }

    QJsonObject transmitter() const {
        QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{m_node}},
                           {QStringLiteral("name"), QStringLiteral("Camera rotation")},
                           {QStringLiteral("manufacturer"), QStringLiteral("rotavue")},
                           {QStringLiteral("model"), QStringLiteral("X10 RF transmitter")},
                           {QStringLiteral("sw_version"), m_version}};
        if (m_video && !m_video->configurationUrl.isEmpty())
            device.insert(QStringLiteral("configuration_url"), m_video->configurationUrl);
        return device;
    }

    // A picture of each camera, as the video last saw it alone on; the
    // capture's state beside them.
    void addVideo(const VideoOffer& video) {
        const QJsonObject device = transmitter();
        for (const QString& camera : video.cameras) {
            add(QStringLiteral("image"), QStringLiteral("picture_") + camera.toLower(),
                {{QStringLiteral("name"), QStringLiteral("Picture %1").arg(camera)},
                 {QStringLiteral("image_topic"),
                  topic(QStringLiteral("camera/%1/image").arg(camera))},
                 {QStringLiteral("content_type"), QStringLiteral("image/jpeg")},
                 {QStringLiteral("icon"), QStringLiteral("mdi:cctv")}},
                device);
        }
        add(QStringLiteral("sensor"), QStringLiteral("video"),
            {{QStringLiteral("name"), QStringLiteral("Video")},
             {QStringLiteral("state_topic"), topic(QStringLiteral("video"))},
             {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
             {QStringLiteral("icon"), QStringLiteral("mdi:video")}},
            device);
    }

    // What every entity has: its id, availability, and the program that made
    // it. Available while the service is (its will says otherwise) and its
    // transmitter is (not while it waits for a lost adapter): both, as a
    // bridge and its devices.
    void add(const QString& component, const QString& objectId, QJsonObject entity,
             const QJsonObject& device) {
        entity.insert(QStringLiteral("unique_id"), m_node + u'_' + objectId);
        entity.insert(
            QStringLiteral("availability"),
            QJsonArray{
                QJsonObject{{QStringLiteral("topic"), topic(QStringLiteral("status"))}},
                QJsonObject{{QStringLiteral("topic"), topic(QStringLiteral("transmitter"))}}});
        entity.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
        entity.insert(QStringLiteral("qos"), 1);
        entity.insert(QStringLiteral("device"), device);
        entity.insert(QStringLiteral("origin"),
                      QJsonObject{{QStringLiteral("name"), QStringLiteral("rotavued")},
                                  {QStringLiteral("sw_version"), m_version}});
        m_messages.push_back({component, objectId,
                              QStringLiteral("%1/%2/%3/%4/config")
                                  .arg(m_config.discoveryPrefix, component, m_node, objectId),
                              QJsonDocument(entity).toJson(QJsonDocument::Compact)});
    }

    void addUnit(const BridgeUnit& unit) {
        const QString code = unit.code();
        const QJsonObject device{
            {QStringLiteral("identifiers"), QJsonArray{m_node + u'_' + code.toLower()}},
            {QStringLiteral("name"), unit.name},
            {QStringLiteral("model"), unit.dimmable
                                          ? QStringLiteral("X10 lamp module %1").arg(code)
                                          : QStringLiteral("X10 appliance module %1").arg(code)},
            {QStringLiteral("via_device"), m_node}};
        // The device's one feature: it takes the device's name.
        QJsonObject entity{{QStringLiteral("name"), QJsonValue::Null},
                           {QStringLiteral("command_topic"), topic(code + QStringLiteral("/set"))},
                           {QStringLiteral("state_topic"), topic(code + QStringLiteral("/state"))}};
        if (unit.dimmable) {
            entity.insert(QStringLiteral("schema"), QStringLiteral("json"));
            entity.insert(QStringLiteral("supported_color_modes"),
                          QJsonArray{QStringLiteral("brightness")});
            entity.insert(QStringLiteral("brightness_scale"), 255);
            // Home Assistant offers both unless told: an X10 lamp module does neither.
            entity.insert(QStringLiteral("flash"), false);
            entity.insert(QStringLiteral("transition"), false);
        } else {
            entity.insert(QStringLiteral("value_template"),
                          QStringLiteral("{{ value_json.state }}"));
            entity.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
            entity.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        }
        add(unit.dimmable ? QStringLiteral("light") : QStringLiteral("switch"), code.toLower(),
            entity, device);
    }

    void addRotation(const RotationRange& rotation) {
        const QJsonObject device = transmitter();
        const QString state = topic(QStringLiteral("rotation/state"));
        const QString set = topic(QStringLiteral("rotation/set"));

        QJsonArray cameras;
        for (int unit = rotation.firstUnit; unit <= rotation.lastUnit; ++unit)
            cameras.append(rotation.house + QString::number(unit));
        add(QStringLiteral("select"), QStringLiteral("camera"),
            {{QStringLiteral("name"), QStringLiteral("Camera")},
             {QStringLiteral("command_topic"), topic(QStringLiteral("rotation/camera/set"))},
             {QStringLiteral("state_topic"), state},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.camera }}")},
             {QStringLiteral("options"), cameras},
             {QStringLiteral("icon"), QStringLiteral("mdi:cctv")}},
            device);

        const std::pair<const char*, const char*> buttons[] = {
            {"next", "Next"}, {"pause", "Pause"}, {"resume", "Resume"}};
        for (const auto& [payload, name] : buttons) {
            add(QStringLiteral("button"), QLatin1String(payload),
                {{QStringLiteral("name"), QLatin1String(name)},
                 {QStringLiteral("command_topic"), set},
                 {QStringLiteral("payload_press"), QLatin1String(payload)}},
                device);
        }

        // On while a rotation is under way: running, paused or waiting for its adapter.
        add(QStringLiteral("switch"), QStringLiteral("rotation"),
            {{QStringLiteral("name"), QStringLiteral("Rotation")},
             {QStringLiteral("command_topic"), set},
             {QStringLiteral("state_topic"), state},
             {QStringLiteral("payload_on"), QStringLiteral("start")},
             {QStringLiteral("payload_off"), QStringLiteral("stop")},
             {QStringLiteral("state_on"), QStringLiteral("ON")},
             {QStringLiteral("state_off"), QStringLiteral("OFF")},
             {QStringLiteral("value_template"),
              QStringLiteral("{{ 'OFF' if value_json.state == 'stopped' else 'ON' }}")}},
            device);

        add(QStringLiteral("sensor"), QStringLiteral("camera_on"),
            {{QStringLiteral("name"), QStringLiteral("Camera on")},
             {QStringLiteral("state_topic"), state},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.camera }}")},
             {QStringLiteral("icon"), QStringLiteral("mdi:cctv")}},
            device);

        // Each switch of the camera, with why, for automations and recorders
        // that ignore the motion a cut makes.
        add(QStringLiteral("event"), QStringLiteral("switched"),
            {{QStringLiteral("name"), QStringLiteral("Camera switched")},
             {QStringLiteral("state_topic"), topic(QStringLiteral("rotation/switched"))},
             {QStringLiteral("event_types"),
              QJsonArray{QStringLiteral("rotation"), QStringLiteral("show"),
                         QStringLiteral("alert"), QStringLiteral("next")}},
             {QStringLiteral("value_template"),
              QStringLiteral("{{ {'event_type': value_json.reason, 'camera': value_json.camera, "
                             "'previous': value_json.previous} | to_json }}")},
             {QStringLiteral("icon"), QStringLiteral("mdi:cctv")}},
            device);

        add(QStringLiteral("binary_sensor"), QStringLiteral("alert"),
            {{QStringLiteral("name"), QStringLiteral("Alert")},
             {QStringLiteral("state_topic"), state},
             {QStringLiteral("value_template"),
              QStringLiteral("{{ 'ON' if value_json.alert else 'OFF' }}")},
             {QStringLiteral("payload_on"), QStringLiteral("ON")},
             {QStringLiteral("payload_off"), QStringLiteral("OFF")},
             {QStringLiteral("icon"), QStringLiteral("mdi:motion-sensor")}},
            device);

        add(QStringLiteral("number"), QStringLiteral("seconds"),
            {{QStringLiteral("name"), QStringLiteral("Seconds")},
             {QStringLiteral("command_topic"), topic(QStringLiteral("rotation/seconds/set"))},
             {QStringLiteral("state_topic"), state},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.seconds }}")},
             // What the service takes (the window's seconds), so every state it
             // publishes is one Home Assistant accepts.
             {QStringLiteral("min"), kMinSeconds},
             {QStringLiteral("max"), kMaxSeconds},
             {QStringLiteral("step"), kMinSeconds},
             {QStringLiteral("mode"), QStringLiteral("box")},
             {QStringLiteral("unit_of_measurement"), QStringLiteral("s")}},
            device);
    }

    const BridgeConfig& m_config;
    QString m_node;
    QString m_version;
    const std::optional<VideoOffer>& m_video;
    std::vector<DiscoveryMessage> m_messages;
};

}  // namespace

std::vector<DiscoveryMessage> discoveryMessages(const BridgeConfig& config,
                                                const RotationRange& rotation,
                                                const QString& version,
                                                const std::optional<VideoOffer>& video) {
    return Builder(config, version, video).messages(rotation);
}
