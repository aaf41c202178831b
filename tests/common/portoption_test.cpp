/*
 * Checks that a port option is read as a number from 1 to 32767 or as a path beginning with a
 * slash, and is refused otherwise.
 */
#include "common/portoption.h"

#include <gtest/gtest.h>

namespace {

TEST(PortOption, IsANumberFromOneOrAnAbsolutePath) {
    const struct {
        const char* text;
        int number;
        const char* path;
        bool refused;
    } cases[] = {
        {"1", 1, "", false},
        {"32767", 32767, "", false},
        {"/dev/serial/by-id/usb-FTDI-if00", 0, "/dev/serial/by-id/usb-FTDI-if00", false},
        {"0", 0, "", true},
        {"32768", 0, "", true},
        {"ttyUSB0", 0, "", true},
        {"dev/ttyUSB0", 0, "", true},
        {"", 0, "", true},
        {"2x", 0, "", true},
    };
    for (const auto& c : cases) {
        const common::PortOption port = common::parsePortOption(c.text);
        EXPECT_EQ(port.number, c.number) << c.text;
        EXPECT_EQ(port.path, c.path) << c.text;
        // A non-empty refusal text is the sign of failure; number and path then stay at 0 and
        // empty.
        EXPECT_EQ(!port.refusal.empty(), c.refused) << c.text;
    }
    EXPECT_EQ(common::parsePortOption("ttyUSB0").refusal,
              "--port takes a port number from 1 or a device path, not \"ttyUSB0\"");
}

}  // namespace
