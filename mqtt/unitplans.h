#pragma once

// The lamps and appliances of [units] as the model of the units
// (unitmodel.h) believes them, and the commands that take one from there to
// where it is asked to be. The transmitter is one-way: a wrong belief shows
// as a lamp at the wrong level, so the plans go from what is believed, and
// the dims for a lamp go to it as the unit addressed last, selecting
// nothing: selecting it would send an On, which brings a dimmed lamp to full
// first.

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "serviceconf.h"
#include "unitmodel.h"
#include "x10/x10.h"

class UnitPlans {
public:
    static constexpr int kFullSteps = UnitModel::kFullSteps;

    explicit UnitPlans(const std::vector<BridgeUnit>& units);

    // Home Assistant's brightness (0-255) as steps and back.
    static int stepsFor(int brightness);
    static int brightnessFor(int steps);
    // The percent to ask for to send exactly `steps` steps: that many eighths,
    // which the transmitter's rounding (tolvar::stepsOfPercent) gives back.
    static int percentFor(int steps);

    const BridgeUnit* unit(const QString& code) const;
    // The configured unit a command that went out reached, "" for none;
    // `units` as the model was after it.
    QString reached(const x10::UnitCommand& command, const UnitModel& units) const;
    // What `units` believes of a configured unit; none while nothing went out for it.
    std::optional<UnitBelief> belief(const QString& code, const UnitModel& units) const;

    // The commands that take `code` from what it is believed to be to on or
    // off, with `brightness` (0-255) for a lamp. {"state":"ON"} for a lamp
    // that is on keeps its level: nothing is sent.
    // A lamp that is on and the unit its house addressed last is dimmed
    // from where it is, selecting nothing; with `selecting`, as if another
    // unit had been addressed since: an On first, and the steps from full.
    std::vector<x10::UnitCommand> plan(const QString& code, bool on, std::optional<int> brightness,
                                       const UnitModel& units, bool selecting = false) const;

    // {"state":"ON","brightness":255}: what the state topic carries; empty
    // while nothing went out for the unit.
    QByteArray json(const QString& code, const UnitModel& units) const;
    // A retained state payload as a belief; none when it is not one.
    std::optional<UnitBelief> beliefOfJson(const QString& code, const QByteArray& payload) const;

private:
    std::map<QString, BridgeUnit> m_units;
};
