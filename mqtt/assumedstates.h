#pragma once

// What each configured lamp and appliance was last told. The transmitter is
// one-way: nothing can be read back, so this is an assumption, kept from the
// commands that went out (the bridge's own, those sent over the bus, and the
// rotation's).
//
// One model of a lamp module, written once: its level is kept in the
// transmitter's steps; an On frame brings it to full, whether it was off or
// dimmed, and so does the On a dim or bright for a unit sends first to
// select it; a Dim or Bright step moves it one eighth; a Dim or Bright for no
// unit reaches the unit addressed last in that house.

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "serviceconf.h"
#include "tolvar/dimsteps.h"
#include "x10/x10.h"

struct UnitState {
    bool on = false;
    int steps = 8;  // 1 to 8: the level of a lamp, in eighths
};

class AssumedStates {
public:
    static constexpr int kFullSteps = tolvar::kFullRangeSteps;

    explicit AssumedStates(const std::vector<BridgeUnit>& units);

    // Home Assistant's brightness (0-255) as steps and back.
    static int stepsFor(int brightness);
    static int brightnessFor(int steps);
    // The percent to ask for to send exactly `steps` steps: that many eighths,
    // which the transmitter's rounding (tolvar::stepsOfPercent) gives back.
    static int percentFor(int steps);

    const BridgeUnit* unit(const QString& code) const;
    std::optional<UnitState> state(const QString& code) const;

    // A command that went out. Unit 0 (a Dim or Bright for no unit selected)
    // reaches the unit addressed last in that house. Returns the code of the
    // configured unit whose state changed, or "".
    QString apply(const x10::UnitCommand& command);
    // A state read back from the broker at the start, kept only while
    // nothing has been sent to the unit since.
    bool adopt(const QString& code, const UnitState& state);
    // A unit was addressed (by an On, an Off, or the selection of a dim).
    void addressed(const QString& house, int unit);
    bool isAddressedLast(const QString& code) const;

    // The commands that take `code` from what it is believed to be to on or
    // off, with `brightness` (0-255) for a lamp. {"state":"ON"} for a lamp
    // that is on keeps its level: nothing is sent.
    // A lamp that is on and the unit its house addressed last is dimmed
    // from where it is, selecting nothing; with `selecting`, as if another
    // unit had been addressed since: an On first, and the steps from full.
    // Dims and brights go for unit 0, to the lamp as the unit addressed
    // last: selecting it would send an On, which brings a dimmed lamp to
    // full first.
    std::vector<x10::UnitCommand> plan(const QString& code, bool on, std::optional<int> brightness,
                                       bool selecting = false) const;

    // {"state":"ON","brightness":255}: what the state topic carries.
    QByteArray json(const QString& code) const;

private:
    std::map<QString, BridgeUnit> m_units;
    std::map<QString, UnitState> m_states;   // only units told something
    std::map<QString, int> m_lastAddressed;  // by house
};
