#pragma once

// tolvar-send: one X10 command from the shell. Kept apart from main() so the
// tests can run it on a fake port.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "tolvar/controlcm.h"
#include "tolvar/portlist.h"

struct SendTool {
    // Makes the engine that drives the port; the real one by default.
    std::function<std::unique_ptr<tolvar::controlcm>()> makeEngine = [] {
        return std::make_unique<tolvar::controlcm>();
    };
    std::function<std::vector<tolvar::PortInfo>()> listPorts = [] {
        return tolvar::listSerialPorts();
    };
};

// Exit statuses.
inline constexpr int kSent = 0;
inline constexpr int kFailed = 1;        // the port or the transmitter failed
inline constexpr int kBadArguments = 2;  // nothing was sent; the port was not touched

int runSendTool(const std::vector<std::string>& args, const SendTool& tool, std::ostream& out,
                std::ostream& err);
