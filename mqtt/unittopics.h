#pragma once

// The lamps and appliances of [units] on MQTT: each one's command topic
// (<code>/set: ON, OFF, or a state with a brightness), carried out from
// where the unit is believed to be (unitplans.h), and its state
// (<code>/state, retained), published once what was sent for it is out. A
// retained state the broker kept from before a restart is taken as the
// unit's.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "bridgecontext.h"
#include "unitplans.h"
#include "x10/x10.h"

class RotationController;

class UnitTopics : public QObject {
    Q_OBJECT

public:
    UnitTopics(BridgeContext context, RotationController& rotation, QObject* parent = nullptr);

    // Whether `code` ("A5") is a unit of [units].
    bool has(const QString& code) const { return m_plans.unit(code) != nullptr; }
    void command(const QString& topic, const QString& code, const QByteArray& payload);
    // A retained <code>/state: what was last told before a restart.
    void adoptState(const QString& code, const QByteArray& payload);
    void publishAll();

private:
    // A unit's command as it came: where it should end up.
    struct UnitRequest {
        QString topic;
        bool on = false;
        std::optional<int> brightness;
    };
    void publishState(const QString& code);
    void transmitted(const x10::UnitCommand& command);
    // Plans the command from where the unit is believed to be, and sends it.
    void carryOut(const UnitRequest& request, const BridgeUnit& unit);
    // Sends a unit's plan as one request, its state published once it is out.
    // `selecting` goes instead should another unit of the house be addressed
    // before it goes out.
    void sendPlan(const QString& topic, const BridgeUnit& unit,
                  const std::vector<x10::UnitCommand>& plan,
                  const std::vector<x10::UnitCommand>& selecting);

    BridgeContext m_context;
    RotationController& m_rotation;
    UnitPlans m_plans;
    // Units with a plan on its way, each with the command that came meanwhile
    // (the latest): their state is published once the last plan is out, never
    // a level the lamp passes through.
    std::map<QString, std::optional<UnitRequest>> m_planning;
};
