#include "unittopics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "rotationcontroller.h"

UnitTopics::UnitTopics(BridgeContext context, RotationController& rotation, QObject* parent)
    : QObject(parent), m_context(context), m_rotation(rotation), m_plans(context.config.units) {
    connect(&rotation, &RotationController::happened, this, [this](const RotationEvent& event) {
        if (event.kind == RotationEvent::Kind::CommandSent) transmitted(event.command);
    });
}

void UnitTopics::publishAll() {
    for (const BridgeUnit& unit : m_context.config.units) publishState(unit.code());
}

void UnitTopics::publishState(const QString& code) {
    const QByteArray state = m_plans.json(code, m_rotation.units());
    if (!state.isEmpty())
        m_context.client.publish(m_context.topic(code + QStringLiteral("/state")), state, true);
}

void UnitTopics::transmitted(const x10::UnitCommand& command) {
    const QString code = m_plans.reached(command, m_rotation.units());
    if (!code.isEmpty() && !m_planning.count(code)) publishState(code);
}

void UnitTopics::command(const QString& topic, const QString& code, const QByteArray& payload) {
    const BridgeUnit& unit = *m_plans.unit(code);
    const QString word = QString::fromUtf8(payload).trimmed();
    bool on = false;
    std::optional<int> brightness;
    if (word == QLatin1String("ON") || word == QLatin1String("OFF")) {
        on = word == QLatin1String("ON");
    } else {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        const QJsonObject object = document.object();
        const QString state = object.value(QStringLiteral("state")).toString();
        if (!document.isObject() ||
            (state != QLatin1String("ON") && state != QLatin1String("OFF"))) {
            return m_context.log.ignored(
                topic,
                unit.dimmable
                    ? QStringLiteral("give ON, OFF or {\"state\":\"ON\",\"brightness\":0-255}")
                    : QStringLiteral("give ON, OFF or {\"state\":\"ON\"}"));
        }
        on = state == QLatin1String("ON");
        if (object.contains(QStringLiteral("brightness"))) {
            const QJsonValue value = object.value(QStringLiteral("brightness"));
            const double level = value.toDouble(-1);
            if (!unit.dimmable || !value.isDouble() || level < 0 || level > 255 ||
                level != static_cast<int>(level)) {
                return m_context.log.ignored(
                    topic, unit.dimmable
                               ? QStringLiteral("brightness is a whole number from 0 to 255")
                               : QStringLiteral("%1 is a switch: it has no brightness").arg(code));
            }
            brightness = static_cast<int>(level);
        }
    }
    // A plan on its way leaves the lamp where the next must start from: the
    // command waits for it, and a later one takes its place.
    if (const auto planning = m_planning.find(code); planning != m_planning.end()) {
        planning->second = UnitRequest{topic, on, brightness};
        return;
    }
    carryOut(UnitRequest{topic, on, brightness}, unit);
}

void UnitTopics::carryOut(const UnitRequest& request, const BridgeUnit& unit) {
    const UnitModel& units = m_rotation.units();
    const std::vector<x10::UnitCommand> commands =
        m_plans.plan(unit.code(), request.on, request.brightness, units);
    // Already where it was asked to be: the state says so again.
    if (commands.empty()) return publishState(unit.code());
    // Should the rotation address a camera before these go out, the lamp is
    // selected again, which brings it to full: then the other plan goes.
    const std::vector<x10::UnitCommand> selecting =
        m_plans.plan(unit.code(), request.on, request.brightness, units, true);
    sendPlan(request.topic, unit, commands, selecting);
}

void UnitTopics::sendPlan(const QString& topic, const BridgeUnit& unit,
                          const std::vector<x10::UnitCommand>& plan,
                          const std::vector<x10::UnitCommand>& selecting) {
    // One request, whole: a camera's On between the lamp's On and its Dims
    // would make the Dims dim the camera.
    std::optional<IfAddressed> ifAddressed;
    if (plan != selecting)
        ifAddressed = IfAddressed{x10::UnitCode{unit.house.at(0).toLatin1(), unit.unit}, selecting};
    const QString code = unit.code();
    // The state follows the wire once the whole plan is out, not the On on
    // its way to a lower level.
    m_planning[code].reset();
    // The rotation may outlive the bridge; its callbacks then find no one.
    QPointer<UnitTopics> self(this);
    auto done = [self, topic, code](const Refusal& failure) {
        if (!self) return;
        const auto planning = self->m_planning.find(code);
        std::optional<UnitRequest> waiting;
        if (planning != self->m_planning.end()) {
            waiting = planning->second;
            self->m_planning.erase(planning);
        }
        self->m_context.log.refused(topic, failure);
        if (waiting) {
            self->carryOut(*waiting, *self->m_plans.unit(code));
        } else {
            self->publishState(code);
        }
    };
    if (const Refusal why = m_rotation.request(plan, std::move(done), std::move(ifAddressed))) {
        m_planning.erase(code);
        m_context.log.refused(topic, why);
    }
}

void UnitTopics::adoptState(const QString& code, const QByteArray& payload) {
    const BridgeUnit* unit = m_plans.unit(code);
    const std::optional<UnitBelief> belief = m_plans.beliefOfJson(code, payload);
    if (!unit || !belief) return;
    m_rotation.transmitter().adopt(unit->house.at(0).toUpper().toLatin1(), unit->unit, *belief);
}
