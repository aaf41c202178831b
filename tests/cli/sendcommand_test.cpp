#include "sendcommand.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "casename.h"
#include "fakecounter.h"
#include "recordingport.h"
#include "rotavue/version.h"
#include "sentframes.h"

namespace {

using Args = std::vector<std::string>;
using Commands = std::vector<std::string>;

class SendToolTest : public testing::Test {
protected:
    fakes::FakeCounter counter{0, 50};
    fakes::RecordingPort port{counter};
    std::vector<tolvar::PortInfo> ports = {{1, "/dev/ttyS0", ""},
                                           {2, "/dev/ttyUSB0", "FT232R USB UART"}};
    std::ostringstream out;
    std::ostringstream err;

    int run(const Args& args) {
        SendTool tool;
        tool.makeEngine = [this] { return std::make_unique<tolvar::controlcm>(port, counter); };
        tool.listPorts = [this] { return ports; };
        return runSendTool(args, tool, out, err);
    }
};

struct SendCase {
    const char* name;
    Args args;
    Commands sent;
    std::int16_t portNumber;
};

void PrintTo(const SendCase& row, std::ostream* os) { *os << row.name; }

const SendCase kSends[] = {
    {"On", {"--port", "1", "a", "3", "on"}, {"On 3"}, 1},
    {"Off", {"--port=2", "P", "16", "OFF"}, {"Off 16"}, 2},
    {"DimSelectingAUnit",
     {"--port", "2", "A", "dim", "50", "--unit", "3"},
     {"On 3", "Dim", "Dim", "Dim", "Dim"},
     2},
    {"BrightWithoutAUnit", {"--port", "1", "B", "bright", "100"}, Commands(8, "Bright"), 1},
    {"SmallestDimIsOneStep", {"--unit=5", "--port", "1", "C", "dim", "1"}, {"On 5", "Dim"}, 1},
};

class Sends : public SendToolTest, public testing::WithParamInterface<SendCase> {};

TEST_P(Sends, OneCommandThenClosesThePort) {
    EXPECT_EQ(run(GetParam().args), kSent) << err.str();
    EXPECT_EQ(fakes::commandsSent(port), GetParam().sent);
    EXPECT_EQ(port.portNumber(), GetParam().portNumber);
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(err.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Commands, Sends, testing::ValuesIn(kSends), CaseName());

struct RefusalCase {
    const char* name;
    Args args;
    const char* says;
};

void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

const RefusalCase kRefusals[] = {
    {"NoPort", {"A", "3", "on"}, "--port N or --port PATH is required"},
    {"PortWithoutValue", {"A", "3", "on", "--port"}, "--port needs a value"},
    {"PortZero", {"--port", "0", "A", "3", "on"}, "--port takes a port number from 1"},
    {"PortNotANumber", {"--port", "com1", "A", "3", "on"}, "--port takes a port number from 1"},
    {"HouseBeyondP", {"--port", "1", "Q", "3", "on"}, "house code must be one letter from A to P"},
    {"HouseTwoLetters",
     {"--port", "1", "AB", "3", "on"},
     "house code must be one letter from A to P"},
    {"UnitSeventeen", {"--port", "1", "A", "17", "on"}, "unit must be a number from 1 to 16"},
    {"UnitZero", {"--port", "1", "A", "0", "on"}, "unit must be a number from 1 to 16"},
    {"UnitWithLetters", {"--port", "1", "A", "3x", "on"}, "unit must be a number from 1 to 16"},
    {"NegativeUnit", {"--port", "1", "A", "-3", "on"}, "unit must be a number from 1 to 16"},
    {"UnknownAction", {"--port", "1", "A", "3", "toggle"}, "expected on or off"},
    {"MissingAction", {"--port", "1", "A", "3"}, "expected HOUSE UNIT on|off"},
    {"PercentZero", {"--port", "1", "A", "dim", "0"}, "percent must be a number from 1 to 100"},
    {"PercentAboveHundred",
     {"--port", "1", "A", "bright", "101"},
     "percent must be a number from 1 to 100"},
    {"DimWithoutPercent", {"--port", "1", "A", "dim"}, "dim takes one PERCENT"},
    // A second number is no percent of its own: refused, not dropped.
    {"DimWithTwoPercents", {"--port", "1", "A", "dim", "50", "60"}, "dim takes one PERCENT"},
    {"OnWithAWordMore", {"--port", "1", "A", "3", "on", "now"}, "expected HOUSE UNIT on|off"},
    {"DimBadUnit",
     {"--port", "1", "A", "dim", "50", "--unit", "20"},
     "unit must be a number from 1 to 16"},
    {"UnitOptionWithOn",
     {"--port", "1", "A", "3", "on", "--unit", "3"},
     "--unit goes with dim and bright"},
    {"UnknownOption", {"--port", "1", "--fast", "A", "3", "on"}, "unknown option --fast"},
};

class Refuses : public SendToolTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refuses, BadArgumentsWithoutTouchingThePort) {
    EXPECT_EQ(run(GetParam().args), kBadArguments);
    EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
    EXPECT_EQ(err.str().rfind("tolvar-send: ", 0), 0u) << err.str();
    EXPECT_TRUE(port.calls().empty());
    EXPECT_TRUE(port.events().empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, Refuses, testing::ValuesIn(kRefusals), CaseName());

TEST_F(SendToolTest, MissingPermissionNamesTheDeviceAndTheGroup) {
    port.failOn("setPortOpen", EACCES, "/dev/ttyUSB0: Permission denied");
    EXPECT_EQ(run({"--port", "2", "A", "3", "on"}), kFailed);
    EXPECT_EQ(err.str(),
              "tolvar-send: /dev/ttyUSB0: Permission denied (add yourself to the dialout group "
              "with 'sudo adduser $USER dialout', then log in again)\n");
    EXPECT_TRUE(port.events().empty());
}

// A rotation holds its port for as long as it runs: the answer names the
// rotavuectl line that sends the same command through it.
TEST_F(SendToolTest, ABusyPortShowsTheRotavuectlLineThatSendsTheSame) {
    const struct {
        Args args;
        const char* line;
    } cases[] = {
        {{"--port", "2", "a", "5", "ON"}, "rotavuectl send A 5 on"},
        {{"--port", "/dev/serial/by-id/usb-adapter", "P", "16", "off"}, "rotavuectl send P 16 off"},
        {{"--port", "2", "B", "DIM", "30", "--unit=4"}, "rotavuectl send B dim 30 --unit 4"},
        {{"--port", "2", "C", "bright", "100"}, "rotavuectl send C bright 100"},
    };
    for (const auto& c : cases) {
        err.str("");
        port.failOn("setPortOpen", EBUSY, "/dev/ttyUSB0: Device or resource busy");
        EXPECT_EQ(run(c.args), kFailed) << c.line;
        EXPECT_EQ(err.str(),
                  "tolvar-send: /dev/ttyUSB0: Device or resource busy\n"
                  "tolvar-send: if rotavued or the rotavue window is rotating cameras on this "
                  "port, send through it instead:\n  " +
                      std::string(c.line) + "\n");
    }
    EXPECT_TRUE(port.events().empty());
}

TEST_F(SendToolTest, MissingPortSaysSo) {
    port.failOn("setPortOpen", TOLVAR_ERR_NO_PORT, "no serial port 3 on this computer");
    EXPECT_EQ(run({"--port", "3", "A", "3", "on"}), kFailed);
    EXPECT_EQ(err.str(), "tolvar-send: no serial port 3 on this computer\n");
}

TEST_F(SendToolTest, AdapterLostDuringTheSendFails) {
    port.failOn("setRTSEnable", EIO, "/dev/ttyUSB0: Input/output error");
    EXPECT_EQ(run({"--port", "2", "A", "3", "on"}), kFailed);
    EXPECT_EQ(err.str(), "tolvar-send: /dev/ttyUSB0: Input/output error\n");
}

// A path is opened as it stands: no number is worked out from it first.
TEST_F(SendToolTest, APortGivenByPathIsOpenedByThatPath) {
    EXPECT_EQ(run({"--port", "/dev/serial/by-id/usb-adapter", "A", "3", "on"}), kSent) << err.str();
    EXPECT_EQ(port.devicePath(), "/dev/serial/by-id/usb-adapter");
    EXPECT_EQ(fakes::commandsSent(port), Commands{"On 3"});
}

TEST_F(SendToolTest, ListsPortsWithTheirDevices) {
    EXPECT_EQ(run({"--list-ports"}), kSent);
    EXPECT_EQ(out.str(), "1  /dev/ttyS0\n2  /dev/ttyUSB0  FT232R USB UART\n");
    EXPECT_TRUE(port.calls().empty());
}

TEST_F(SendToolTest, SaysWhenThereAreNoPorts) {
    ports.clear();
    EXPECT_EQ(run({"--list-ports"}), kSent);
    EXPECT_EQ(out.str(), "No serial ports found.\n");
}

TEST_F(SendToolTest, HelpAndVersion) {
    EXPECT_EQ(run({"--help"}), kSent);
    EXPECT_NE(out.str().find("tolvar-send --port N|PATH HOUSE UNIT on|off"), std::string::npos);
    out.str("");
    EXPECT_EQ(run({"--version"}), kSent);
    EXPECT_EQ(out.str(), "tolvar-send " ROTAVUE_VERSION "\n");
    EXPECT_TRUE(port.calls().empty());
}

}  // namespace
