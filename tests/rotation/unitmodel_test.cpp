// What every unit is believed to be, kept from the commands that went out:
// the transmitter cannot be asked, so a wrong belief shows as a lamp at the
// wrong level or a camera believed off that is on.

#include "unitmodel.h"

#include <gtest/gtest.h>

namespace {

class Beliefs : public testing::Test {
protected:
    // A1 to A3 are cameras; A5 and A6 lamps.
    CameraSet cameras{'A', {1, 3}, {}};
    UnitModel units;

    int sent(char house, int unit, x10::Command command, int percent = 0) {
        const x10::UnitCommand c{house, unit, command, percent};
        units.sent(c, cameras);
        return units.reaches(c);
    }
    const UnitBelief& of(int unit, char house = 'A') { return units.unit(house, unit); }
};

using x10::Command;

TEST_F(Beliefs, OnIsFullAndOffKeepsTheLevel) {
    EXPECT_EQ(sent('A', 5, Command::Dim, 50), 5);
    EXPECT_EQ(of(5).steps, 4);
    sent('A', 5, Command::On);
    EXPECT_TRUE(of(5).on);
    EXPECT_EQ(of(5).steps, 8);
    sent('a', 5, Command::Off);
    EXPECT_FALSE(of(5).on);
    EXPECT_EQ(of(5).steps, 8);
}

TEST_F(Beliefs, ADimForNoUnitReachesTheUnitAddressedLastInThatHouse) {
    EXPECT_EQ(sent('A', 0, Command::Dim, 25), 0) << "nothing addressed yet";
    EXPECT_FALSE(of(5).told);
    sent('A', 5, Command::On);
    sent('B', 5, Command::On);
    sent('A', 6, Command::On);
    EXPECT_EQ(sent('a', 0, Command::Dim, 25), 6);
    EXPECT_EQ(of(6).steps, 6);
    EXPECT_EQ(of(5).steps, 8);
    EXPECT_EQ(of(5, 'B').steps, 8);
    EXPECT_EQ(units.addressedLast('A'), 6);
    EXPECT_EQ(units.addressedLast('B'), 5);
}

// The On that selects a unit for a dim is an On like any other: a dimmed
// lamp goes to full before the steps, and the unit is addressed from then on.
TEST_F(Beliefs, ADimThatSelectsALampStepsFromFullAndAddressesIt) {
    sent('A', 5, Command::On);
    sent('A', 0, Command::Dim, 50);
    EXPECT_EQ(of(5).steps, 4);
    sent('A', 6, Command::On);
    EXPECT_EQ(sent('A', 5, Command::Dim, 25), 5);
    EXPECT_EQ(of(5).steps, 6);
    EXPECT_EQ(sent('A', 0, Command::Bright, 25), 5);
    EXPECT_EQ(of(5).steps, 8);
    EXPECT_EQ(of(6).steps, 8);
}

TEST_F(Beliefs, DimsStopAtTheDimmestStepAndBrightsAtFull) {
    sent('A', 5, Command::On);
    sent('A', 0, Command::Dim, 100);
    sent('A', 0, Command::Dim, 50);
    EXPECT_TRUE(of(5).on);
    EXPECT_EQ(of(5).steps, 1);
    sent('A', 0, Command::Bright, 100);
    sent('A', 0, Command::Bright, 13);
    EXPECT_EQ(of(5).steps, 8);
}

// A lamp module that is off comes on when dimmed, from full, not from the
// level it had before its Off; whether the dim names it or not.
TEST_F(Beliefs, ADimOfALampThatIsOffTurnsItOnFromFull) {
    for (const int unit : {5, 0}) {
        sent('A', 5, Command::Dim, 50);
        sent('A', 5, Command::Off);
        EXPECT_EQ(sent('A', unit, Command::Dim, 25), 5);
        EXPECT_TRUE(of(5).on) << unit;
        EXPECT_EQ(of(5).steps, 6) << unit;
    }
}

TEST_F(Beliefs, ACameraIsSwitchedByWhatNamesItAndIgnoresADimForNoUnit) {
    sent('A', 2, Command::Off);
    EXPECT_TRUE(of(2).knownOff);
    sent('A', 0, Command::Dim, 20);
    EXPECT_FALSE(of(2).on) << "a camera is no lamp";
    EXPECT_TRUE(of(2).knownOff);
    sent('A', 2, Command::Bright, 20);
    EXPECT_TRUE(of(2).on) << "the dim's selection is an On";
    EXPECT_FALSE(of(2).knownOff);
}

TEST_F(Beliefs, AUnitMaybeOnIsKnownOnceAnOffOrAnOnGoesOutForIt) {
    units.setMaybeOn('A', {1, 2, 17});
    EXPECT_TRUE(units.mayBeOn('A', 1));
    EXPECT_FALSE(units.isOn('A', 1)) << "maybe is not known";
    sent('A', 1, Command::Off);
    sent('A', 2, Command::On);
    EXPECT_FALSE(units.mayBeOn('A', 1));
    EXPECT_FALSE(of(2).maybeOn);
    EXPECT_TRUE(units.isOn('A', 2));
    EXPECT_FALSE(units.mayBeOn('A', 17)) << "no such unit";
}

TEST_F(Beliefs, ABeliefFromBeforeIsKeptOnlyUntilSomethingIsSent) {
    UnitBelief dimmed;
    dimmed.on = true;
    dimmed.steps = 3;
    EXPECT_TRUE(units.adopt('A', 6, dimmed));
    EXPECT_TRUE(of(6).on);
    EXPECT_EQ(of(6).steps, 3);
    EXPECT_FALSE(units.adopt('A', 6, UnitBelief{})) << "taken once";
    sent('A', 5, Command::Off);
    EXPECT_FALSE(units.adopt('A', 5, dimmed));
    EXPECT_FALSE(of(5).on);
    EXPECT_FALSE(units.adopt('Q', 5, dimmed)) << "no such house";
}

}  // namespace
