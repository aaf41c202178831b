// Everything the bridge published during a session, read the way Home
// Assistant reads it: each state message through the discovered entity's
// value template, judged by that component's documented rules. A blank
// state, a number outside the entity's range, an option the select does not
// have or a light state it cannot parse is a fault Home Assistant logs (or
// shows) at every message.

#include <QJsonArray>
#include <QRegularExpression>
#include <map>

#include "brokerfixture.h"

namespace brokertest {
namespace {

// The templates the bridge's discovery uses, rendered as Home Assistant's
// Jinja would: "{{ value_json.x }}", the switch's and the binary sensor's
// conditionals, and the event's object of its type. A JSON null renders as
// "None", which Home Assistant takes for no value.
std::optional<QString> render(const QString& tmpl, const QJsonObject& json) {
    static const QRegularExpression field(QStringLiteral(R"(^\{\{ value_json\.(\w+) \}\}$)"));
    static const QRegularExpression choice(
        QStringLiteral(R"(^\{\{ '(\w+)' if value_json\.(\w+) == '(\w+)' else '(\w+)' \}\}$)"));
    static const QRegularExpression truth(
        QStringLiteral(R"(^\{\{ '(\w+)' if value_json\.(\w+) else '(\w+)' \}\}$)"));
    static const QRegularExpression eventType(
        QStringLiteral(R"(^\{\{ \{'event_type': value_json\.(\w+),.*\} \| to_json \}\}$)"));
    if (const auto m = truth.match(tmpl); m.hasMatch()) {
        const QJsonValue value = json.value(m.captured(2));
        const bool truthy = !value.isNull() && !value.isUndefined() && value != QJsonValue(false) &&
                            value != QJsonValue(QString()) && value != QJsonValue(0);
        return truthy ? m.captured(1) : m.captured(3);
    }
    // The event's type alone: what Home Assistant checks against event_types.
    if (const auto m = eventType.match(tmpl); m.hasMatch())
        return json.value(m.captured(1)).toString();
    if (const auto m = field.match(tmpl); m.hasMatch()) {
        const QJsonValue value = json.value(m.captured(1));
        if (value.isNull() || value.isUndefined()) return QStringLiteral("None");
        if (value.isDouble()) return QString::number(value.toDouble());
        return value.toString();
    }
    if (const auto m = choice.match(tmpl); m.hasMatch()) {
        return json.value(m.captured(2)).toString() == m.captured(3) ? m.captured(1)
                                                                     : m.captured(4);
    }
    return std::nullopt;
}

// The faults Home Assistant finds in one state message for one entity.
std::vector<std::string> faultsOf(const QString& component, const QJsonObject& entity,
                                  const std::string& payload) {
    std::vector<std::string> faults;
    const QJsonObject json = jsonObject(payload);
    auto fault = [&](const QString& why) {
        faults.push_back((component + u' ' + entity.value(QStringLiteral("unique_id")).toString() +
                          QStringLiteral(": ") + why + QStringLiteral(" in ") +
                          QString::fromStdString(payload))
                             .toStdString());
    };
    if (component == QLatin1String("light")) {
        const QString state = json.value(QStringLiteral("state")).toString();
        if (state != QLatin1String("ON") && state != QLatin1String("OFF"))
            fault(QStringLiteral("state neither ON nor OFF"));
        if (json.contains(QStringLiteral("brightness"))) {
            const double brightness = json.value(QStringLiteral("brightness")).toDouble(-1);
            if (brightness < 0 ||
                brightness > entity.value(QStringLiteral("brightness_scale")).toInt(255))
                fault(QStringLiteral("brightness out of its scale"));
        }
        return faults;
    }
    const auto rendered = render(entity.value(QStringLiteral("value_template")).toString(), json);
    if (!rendered) {
        fault(QStringLiteral("a template this test cannot read"));
        return faults;
    }
    if (rendered->isEmpty()) fault(QStringLiteral("a blank state"));
    if (*rendered == QLatin1String("None")) return faults;  // no value: unknown
    if (component == QLatin1String("select") &&
        !entity.value(QStringLiteral("options")).toArray().contains(*rendered))
        fault(QStringLiteral("\"%1\" is not one of the options").arg(*rendered));
    if (component == QLatin1String("number")) {
        bool ok = false;
        const double value = rendered->toDouble(&ok);
        if (!ok || value < entity.value(QStringLiteral("min")).toDouble() ||
            value > entity.value(QStringLiteral("max")).toDouble())
            fault(QStringLiteral("%1 outside min and max").arg(*rendered));
    }
    if (component == QLatin1String("event") &&
        !entity.value(QStringLiteral("event_types")).toArray().contains(*rendered))
        fault(QStringLiteral("\"%1\" is not one of the event types").arg(*rendered));
    if (component == QLatin1String("binary_sensor") &&
        *rendered != entity.value(QStringLiteral("payload_on")).toString() &&
        *rendered != entity.value(QStringLiteral("payload_off")).toString())
        fault(QStringLiteral("\"%1\" is neither on nor off").arg(*rendered));
    if (component == QLatin1String("switch")) {
        const QString on = entity.value(QStringLiteral("state_on"))
                               .toString(entity.value(QStringLiteral("payload_on")).toString());
        const QString off = entity.value(QStringLiteral("state_off"))
                                .toString(entity.value(QStringLiteral("payload_off")).toString());
        if (*rendered != on && *rendered != off)
            fault(QStringLiteral("\"%1\" is neither on nor off").arg(*rendered));
    }
    return faults;
}

using BrokerHomeAssistant = BridgeFixture;

TEST_F(BrokerHomeAssistant, ReadsEveryStateTheBridgePublishedWithoutAFault) {
    connectBridge();
    support::Subscription& all = subscribe({"homeassistant/#", topicOf(QStringLiteral("#"))});
    all.sync();
    // A session: the rotation started, stepped (a gap with no camera on),
    // shown, resumed, an alert's camera shown and left, stopped, shown while
    // stopped; a lamp on, dimmed, off.
    const char* const session[][2] = {
        {"rotation/set", "start"},
        {"rotation/set", "next"},
        {"rotation/seconds/set", "0.001"},
        {"rotation/seconds/set", "2147483.647"},
        {"rotation/camera/set", "A3"},
        {"rotation/set", "resume"},
        {"rotation/alert", R"({"camera":"A2","seconds":0.3})"},
        {"A5/set", "ON"},
        {"A5/set", R"({"state":"ON","brightness":40})"},
        {"A7/set", "ON"},
        {"rotation/set", "stop"},
        {"rotation/camera/set", "A2"},
        {"A5/set", "OFF"},
    };
    for (const auto& [topic, payload] : session) {
        publish(QLatin1String(topic), payload);
        ASSERT_TRUE(settle());
        QTest::qWait(100);
    }
    ASSERT_TRUE(waitFor(all, [](const Messages& m) {
        return !on(m, topicOf(QStringLiteral("A5/state"))).empty() &&
               jsonObject(on(m, topicOf(QStringLiteral("A5/state"))).back().payload)
                       .value(QStringLiteral("state")) == QLatin1String("OFF");
    })) << all.describe();

    // Discovery, from the configs as the broker kept them.
    support::Subscription& configs =
        subscribe({"homeassistant/+/" + kNode.toStdString() + "/+/config"});
    configs.sync();
    std::map<std::string, std::vector<std::pair<QString, QJsonObject>>> byStateTopic;
    for (const support::MqttMessage& config : configs.messages()) {
        const QStringList levels = QString::fromStdString(config.topic).split(u'/');
        const QJsonObject entity = jsonObject(config.payload);
        if (entity.contains(QStringLiteral("state_topic")))
            byStateTopic[entity.value(QStringLiteral("state_topic")).toString().toStdString()]
                .emplace_back(levels.at(1), entity);
    }
    ASSERT_EQ(byStateTopic.size(), 4u) << configs.describe();

    std::vector<std::string> faults;
    std::size_t judged = 0;
    for (const support::MqttMessage& message : all.messages()) {
        const auto entities = byStateTopic.find(message.topic);
        if (entities == byStateTopic.end()) continue;
        for (const auto& [component, entity] : entities->second) {
            ++judged;
            const auto found = faultsOf(component, entity, message.payload);
            faults.insert(faults.end(), found.begin(), found.end());
        }
    }
    EXPECT_GT(judged, 20u);
    EXPECT_EQ(faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace brokertest
