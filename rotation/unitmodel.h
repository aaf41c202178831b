#pragma once

// What each unit of every house is believed to be. The transmitter is
// one-way: nothing can be read back, so this is kept from the commands that
// went out. The transmitter's thread owns the one model and moves it with
// every command it sends; everyone else reads a copy taken as the command
// went out (transmitter.h, and the rotation's snapshot).
//
// A unit is kept as a lamp module would take the frames: an On brings it to
// full, whether it was off or dimmed, and so does the On a dim or bright for
// a unit sends first to select it; a Dim or Bright step moves it one eighth;
// a Dim or Bright for no unit reaches the unit addressed last in its house,
// and a lamp that is off comes on when dimmed or brightened, from full. A
// camera has no level: it is switched by On and Off, and by the On that
// selects it for a dim, and, as an appliance module, ignores a dim or bright
// for no unit.

#include <array>
#include <cstdint>
#include <vector>

#include "cameraset.h"
#include "tolvar/dimsteps.h"
#include "x10/x10.h"

// One byte: a copy of every unit's goes with each command that is sent.
struct UnitBelief {
    bool on : 1 = false;
    // An Off went out since it was last switched on: off for sure (a unit
    // never addressed may be either).
    bool knownOff : 1 = false;
    // May be on though nothing that went out says so (left on by an earlier run).
    bool maybeOn : 1 = false;
    // Something went out for it, or a belief from before a restart was taken.
    bool told : 1 = false;
    // A lamp's level in eighths, 1 to 8.
    unsigned steps : 4 = tolvar::kFullRangeSteps;

    bool operator==(const UnitBelief&) const = default;
};

class UnitModel {
public:
    static constexpr int kFullSteps = tolvar::kFullRangeSteps;

    // A command went out, `cameras` being the rotation's.
    void sent(const x10::UnitCommand& command, const CameraSet& cameras);
    // The unit a command reaches: its own, or for a dim or bright with no
    // unit the one its house addressed last; 0 when none.
    int reaches(const x10::UnitCommand& command) const;

    // A unit outside A1 to P16 is believed nothing.
    const UnitBelief& unit(char house, int unit) const;
    bool isOn(char house, int unit) const { return this->unit(house, unit).on; }
    bool isKnownOff(char house, int unit) const { return this->unit(house, unit).knownOff; }
    // On, or maybe on: an Off must go before another camera comes on.
    bool mayBeOn(char house, int unit) const {
        const UnitBelief& belief = this->unit(house, unit);
        return belief.on || belief.maybeOn;
    }
    // The unit `house` addressed last (by an On, an Off, or a dim's selection); 0 when none.
    int addressedLast(char house) const;

    // Units that may be on though nothing that went out says so; an Off or
    // an On that goes out for one makes it known.
    void setMaybeOn(char house, const std::vector<int>& units);
    // A belief kept from before a restart, taken only for a unit nothing has
    // gone out for since. Returns whether it was taken.
    bool adopt(char house, int unit, const UnitBelief& belief);

    bool operator==(const UnitModel&) const = default;

private:
    static constexpr int kHouses = 16;
    // Index of a house letter (either case); -1 for none.
    static int houseIndex(char house);
    UnitBelief* find(char house, int unit);

    // Fixed size and no allocation: a copy goes with every command that is sent.
    std::array<std::array<UnitBelief, x10::kLastUnit + 1>, kHouses> m_units{};
    std::array<std::int8_t, kHouses> m_addressed{};
};
