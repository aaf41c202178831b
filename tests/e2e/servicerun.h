#pragma once

// One installed rotavued in the sandbox with everything of its own: its
// session bus, its settings folder, its virtual transmitter's record and
// state and its capture record, so that two can run side by side on the
// same fake machine without one's wire reaching the other's receiver.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sandbox.h"

namespace e2e {

class ServiceRun {
public:
    ServiceRun(const Sandbox& box, const std::string& name);
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    // Starts `argv` (the installed rotavued and its options) with `conf` as
    // its rotavued.conf ("": none) and `extra` in its environment: "" once
    // started, or why not.
    std::string start(const std::vector<std::string>& argv, const std::string& conf,
                      const std::map<std::string, std::string>& extra = {});
    // Waits for `text` in the log after what was waited for before.
    bool logSays(const std::string& text, std::chrono::milliseconds timeout);
    // rotavuectl on its bus: "" when it succeeded, else what it said.
    std::string ctl(const std::vector<std::string>& args);
    // SIGTERM, and its exit status (-1 if it did not end in time).
    int stop();

    pid_t pid() const { return m_program.pid(); }
    std::string output() const { return m_program.output(); }
    std::filesystem::path record() const { return m_folder / "record"; }
    std::filesystem::path captureRecord() const { return m_folder / "capture-record"; }

private:
    std::vector<std::string> environment() const;

    const Sandbox& m_box;
    std::filesystem::path m_folder;
    std::map<std::string, std::string> m_extra;
    PrivateBus m_bus;
    Program m_program;
    std::size_t m_seen = 0;
};

}  // namespace e2e
