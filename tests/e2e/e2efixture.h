#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "fakemachine.h"
#include "sandbox.h"
#include "wirerecord.h"

namespace e2e {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        bool refused = false;
        const std::string why = box.enter(kPorts, refused, kVideos);
        if (refused) GTEST_SKIP() << "end-to-end tests skipped: " << why;
        ASSERT_EQ(why, "");
        ASSERT_TRUE(std::filesystem::exists(program("tolvar-send")))
            << "no installed programs in " E2E_PREFIX ": the E2eInstall test installs them";
    }

    static std::string program(const std::string& name) { return E2E_PREFIX "/bin/" + name; }

    std::vector<std::string> env(const std::map<std::string, std::string>& extra = {}) const {
        return box.environment(kAdapter, extra);
    }

    // The wire so far, printed for the log of the test.
    std::vector<WireEvent> wire() const {
        const auto events = readWire(box.record());
        std::cout << "the wire saw:\n" << describe(events);
        return events;
    }

    Sandbox box;
};

}  // namespace e2e
