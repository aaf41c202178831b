// The payloads that raise alerts: the states of recorders' and sensors'
// topics, and the messages of rotation/alert.

#include "alertinput.h"

#include <gtest/gtest.h>

#include "casename.h"

namespace {

struct StateCase {
    std::string name;
    const char* payload;
    const char* key;            // "" for the payload itself
    std::optional<bool> state;  // none: not a state
};

const StateCase kStates[] = {
    {"OnUpperCase", "ON", "", true},
    {"OffLowerCase", "off", "", false},
    {"TrueWithNewline", "true\n", "", true},
    {"One", "1", "", true},
    {"Zero", "0", "", false},
    {"Yes", "yes", "", std::nullopt},
    {"JsonOnPlainTopic", R"({"state":"ON"})", "", std::nullopt},
    {"Zigbee2MqttTrue", R"({"occupancy":true,"battery":90})", "occupancy", true},
    {"Zigbee2MqttFalse", R"({"occupancy":false})", "occupancy", false},
    {"JsonStringOn", R"({"contact":"ON"})", "contact", true},
    {"JsonKeyMissing", R"({"battery":90})", "occupancy", std::nullopt},
    {"JsonNumber", R"({"occupancy":1})", "occupancy", std::nullopt},
    {"NotJson", "ON", "occupancy", std::nullopt},
};

class AlertState : public testing::TestWithParam<StateCase> {};

TEST_P(AlertState, IsReadFromThePayload) {
    const StateCase& c = GetParam();
    EXPECT_EQ(alertStateOf(c.payload, QLatin1String(c.key)), c.state);
}

INSTANTIATE_TEST_SUITE_P(Payloads, AlertState, testing::ValuesIn(kStates), CaseName());

struct MessageCase {
    std::string name;
    const char* payload;
    int unit;
    double seconds;
    const char* refusal;
};

constexpr char kSecondsRefused[] =
    "give seconds of 0 (the configured hold) or from 0.001 to 2147483.647";

const MessageCase kMessages[] = {
    {"UnitCode", "A3", 3, 0, ""},
    {"LowerCaseUnitCode", "a12", 12, 0, ""},
    {"UnitAlone", " 3 ", 3, 0, ""},
    {"Json", R"({"camera":"A3","seconds":20})", 3, 20, ""},
    {"JsonWithoutSeconds", R"({"camera":"5"})", 5, 0, ""},
    {"AnotherHouse", "B3", 0, 0, "the cameras are in house A"},
    {"Unit17", "17", 0, 0, "give a camera such as A1 or 1"},
    {"JsonWithoutCamera", R"({"seconds":20})", 0, 0,
     R"(give a camera such as A1, or {"camera":"A1","seconds":20})"},
    {"JsonNegativeSeconds", R"({"camera":"A3","seconds":-1})", 0, 0, kSecondsRefused},
    {"JsonSecondsAsText", R"({"camera":"A3","seconds":"20"})", 0, 0, kSecondsRefused},
    // Checked as given, where the payload is read: neither rounds into the range.
    {"JsonSecondsBelowAMillisecond", R"({"camera":"A3","seconds":0.0004})", 0, 0, kSecondsRefused},
    {"JsonSecondsAboveTheTimers", R"({"camera":"A3","seconds":2147484})", 0, 0, kSecondsRefused},
    {"JsonZeroSecondsIsTheConfiguredHold", R"({"camera":"A3","seconds":0})", 3, 0, ""},
    {"JsonTheLeastSeconds", R"({"camera":"A3","seconds":0.001})", 3, 0.001, ""},
    {"BrokenJson", R"({"camera":)", 0, 0,
     R"(give a camera such as A1, or {"camera":"A1","seconds":20})"},
};

class AlertMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(AlertMessages, NameACameraOfTheHouseAndItsSeconds) {
    const MessageCase& c = GetParam();
    const AlertMessage m = parseAlertMessage(c.payload, QStringLiteral("A"), 1);
    EXPECT_EQ(m.refusal.toStdString(), c.refusal);
    if (*c.refusal) return;
    EXPECT_EQ(m.unit, c.unit);
    EXPECT_EQ(m.seconds, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Payloads, AlertMessages, testing::ValuesIn(kMessages), CaseName());

}  // namespace
