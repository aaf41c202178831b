// What a rotation is to do (rotationplan.h), without the rotation: the range
// as the boxes hold it, what lasts and what ends with a rotation, and the
// checks a start and a skip meet.

#include "rotationplan.h"

#include <gtest/gtest.h>

namespace {

RotationPlan planOf(const char* house, const char* first, const char* last) {
    RotationPlan plan;
    plan.setHouseCode(QLatin1String(house));
    plan.setUnitTexts(QLatin1String(first), QLatin1String(last));
    plan.readRange();
    return plan;
}

// A box being typed into must never send a unit nobody chose: the last
// usable range stays until the texts make another.
TEST(RotationPlan, KeepsTheLastUsableRangeWhileTheBoxesHoldNone) {
    struct BoxTexts {
        const char* first;
        const char* last;
        x10::UnitRange range;
    };
    const std::vector<BoxTexts> typed = {
        {"2", "5", {2, 5}},  {"2", "", {2, 5}},  {"2", "1", {2, 5}},
        {"2", "17", {2, 5}}, {"3", "9", {3, 9}}, {"x", "9", {3, 9}},
    };
    RotationPlan plan = planOf("A", "1", "1");
    for (const BoxTexts& t : typed) {
        plan.setUnitTexts(QLatin1String(t.first), QLatin1String(t.last));
        plan.readRange();
        EXPECT_EQ(plan.range(), t.range) << t.first << "-" << t.last;
    }
}

// Configured values last; those changed while a rotation runs last until it
// ends. A configured value given while stopped applies at once.
TEST(RotationPlan, WhatARunChangesEndsWithItAndTheConfiguredComesBack) {
    RotationPlan plan = planOf("A", "1", "4");
    plan.setConfiguredDwell({{2, 20.0}}, true);
    plan.setConfiguredSkipped({3}, true);
    plan.setInterval(8000, true);
    EXPECT_EQ(plan.cycle().dwell(), (std::map<int, double>{{2, 20.0}}));
    EXPECT_EQ(plan.cycle().skipped(), (std::set<int>{3}));

    plan.begin();
    plan.setDwell(1, 5.0);
    plan.setSkipped(4, true);
    plan.setInterval(2000, false);  // from the next start
    EXPECT_EQ(plan.intervalMs(), 8000);
    plan.setConfiguredSkipped({1}, false);  // given while running: at the end
    EXPECT_EQ(plan.cycle().skipped(), (std::set<int>{3, 4}));

    plan.end();
    EXPECT_EQ(plan.cycle().dwell(), (std::map<int, double>{{2, 20.0}}));
    EXPECT_EQ(plan.cycle().skipped(), (std::set<int>{1}));
    EXPECT_EQ(plan.intervalMs(), 2000);
}

TEST(RotationPlan, RefusesToSkipTheLastCameraLeftAndToStartWithNone) {
    RotationPlan plan = planOf("A", "1", "2");
    EXPECT_TRUE(plan.skipRefusal(1).isEmpty());
    plan.setSkipped(1, true);
    EXPECT_TRUE(plan.skipRefusal(1).isEmpty()) << "skipped already: nothing changes";
    const Refusal last = plan.skipRefusal(2);
    EXPECT_EQ(last.kind, RefusalKind::NotNow);
    EXPECT_TRUE(last.text.startsWith(QStringLiteral("Unit 2 is the last camera")))
        << last.text.toStdString();

    plan.setSkipped(2, true);  // as a configuration may
    ASSERT_TRUE(plan.everyUnitSkipped());
    const auto refusal = plan.refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->field, BeginField::StartUnit);
}

TEST(RotationPlan, TheCamerasAreTheRangeAndTheAlertsOfItsHouse) {
    RotationPlan plan = planOf("c", "1", "3");
    plan.addAlertCameras({9, 0, 17});
    const CameraSet cameras = plan.cameras();
    EXPECT_EQ(cameras.house, 'C');
    EXPECT_EQ(cameras.units(), (std::vector<int>{1, 2, 3, 9}));
    EXPECT_FALSE(cameras.contains('A', 2));
    // A house text that is none yet still names a house the rule can hold.
    EXPECT_EQ(planOf("", "1", "3").houseLetter(), 'A');
}

TEST(RotationPlan, OpensByTheDevicePathWhenThereIsOne) {
    RotationPlan plan = planOf("A", "1", "3");
    plan.setPort(2);
    EXPECT_EQ(plan.portChoice().number, 2);
    EXPECT_EQ(plan.portChoice().path, "");
    plan.setDevicePath(QStringLiteral("/dev/serial/by-id/usb-plan-adapter"));
    EXPECT_EQ(plan.portChoice().path, "/dev/serial/by-id/usb-plan-adapter");
}

}  // namespace
