// [alerts] by itself: the hold, the minimum and the sources a section gives,
// and the line at fault with what is accepted there.

#include "alertssection.h"

#include <gtest/gtest.h>

#include "casename.h"

namespace {

struct AlertsCase {
    std::string name;
    const char* body;  // the section's lines, after [alerts] on line 1
    int holdMs;
    int minShowMs;
    std::vector<std::string> sources;  // as "A3 topic | key"
};

std::string shown(const AlertSource& s) {
    return (s.code() + QStringLiteral(" ") + s.id()).toStdString();
}

ConfSection alertsOf(const char* body) {
    const ConfSections read =
        readConfSections(QStringLiteral("[alerts]\n") + QString::fromUtf8(body));
    EXPECT_FALSE(read.fault) << read.fault->what.toStdString();
    const ConfSection* section = read.section(QStringLiteral("alerts"));
    return section ? *section : ConfSection{};
}

class AlertsSectionReads : public testing::TestWithParam<AlertsCase> {};

TEST_P(AlertsSectionReads, TheHoldTheMinimumAndTheSources) {
    const AlertsCase& c = GetParam();
    AlertsConfig config;
    const auto fault = readAlertsSection(alertsOf(c.body), config);
    ASSERT_FALSE(fault) << fault->what.toStdString();
    EXPECT_EQ(config.holdMs, c.holdMs);
    EXPECT_EQ(config.minShowMs, c.minShowMs);
    std::vector<std::string> sources;
    for (const AlertSource& s : config.sources) sources.push_back(shown(s));
    EXPECT_EQ(sources, c.sources);
}

const AlertsCase kReads[] = {
    {"NothingKeepsTheDefaults", "", 30000, 5000, {}},
    {"SecondsWithMilliseconds", "hold = 45.5\nmin_show = 0\n", 45500, 0, {}},
    {"APayloadAndAJsonKey",
     "A3 = frigate/driveway/motion\nb12 = zigbee2mqtt/Porch sensor | occupancy\n",
     30000,
     5000,
     {"A3 frigate/driveway/motion", "B12 zigbee2mqtt/Porch sensor | occupancy"}},
};
INSTANTIATE_TEST_SUITE_P(Sections, AlertsSectionReads, testing::ValuesIn(kReads), CaseName());

struct FaultCase {
    std::string name;
    const char* body;
    int line;
    const char* what;  // a part of the message
};

class AlertsSectionFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(AlertsSectionFaults, NameTheLineAndWhatIsAccepted) {
    const FaultCase& c = GetParam();
    AlertsConfig config;
    const auto fault = readAlertsSection(alertsOf(c.body), config);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->line, c.line);
    EXPECT_TRUE(fault->what.contains(QString::fromUtf8(c.what))) << fault->what.toStdString();
}

const FaultCase kFaults[] = {
    {"HoldOfNoTime", "hold = 0\n", 2, "hold = 0: give seconds from 0.001"},
    {"MinimumNotANumber", "min_show = soon\n", 2, "give seconds from 0 to"},
    {"NotAKeyOfTheSection", "colour = red\n", 2, "colour: not a key of [alerts]"},
    {"TopicWithAWildcard", "A3 = frigate/+/motion\n", 2, "without +, # or empty levels"},
    {"EmptyJsonKey", "hold = 10\nA3 = zigbee2mqtt/porch |\n", 3, "the JSON key of the state"},
};
INSTANTIATE_TEST_SUITE_P(Sections, AlertsSectionFaults, testing::ValuesIn(kFaults), CaseName());

}  // namespace
