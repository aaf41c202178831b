#include "servicerun.h"

#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "fakemachine.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ServiceRun::ServiceRun(const Sandbox& box, const std::string& name)
    : m_box(box), m_folder(box.root() / name), m_program(box, "rotavued-" + name) {}

std::string ServiceRun::start(const std::vector<std::string>& argv, const std::string& conf,
                              const std::map<std::string, std::string>& extra) {
    for (const char* dir : {"config/rotavue", "run", "state"})
        fs::create_directories(m_folder / dir);
    ::chmod((m_folder / "run").c_str(), 0700);
    if (!conf.empty()) std::ofstream(m_folder / "config/rotavue/rotavued.conf") << conf;
    m_extra = extra;
    if (const std::string why = m_bus.start(m_box); !why.empty()) return why;
    if (!m_program.start(argv, environment())) return "cannot start " + argv.front();
    return "";
}

std::vector<std::string> ServiceRun::environment() const {
    std::map<std::string, std::string> all = m_extra;
    all["DBUS_SESSION_BUS_ADDRESS"] = m_bus.address();
    all["XDG_CONFIG_HOME"] = (m_folder / "config").string();
    all["XDG_RUNTIME_DIR"] = (m_folder / "run").string();
    all["VIRTUALPORT_STATE"] = (m_folder / "state").string();
    all["VIRTUALPORT_RECORD"] = record().string();
    all["VIRTUALCAPTURE_RECORD"] = captureRecord().string();
    return m_box.environment(kAdapter, all);
}

bool ServiceRun::logSays(const std::string& text, std::chrono::milliseconds timeout) {
    if (!m_program.waitForOutput(text, timeout, m_seen)) return false;
    m_seen = m_program.output().find(text, m_seen) + text.size();
    return true;
}

std::string ServiceRun::ctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{E2E_PREFIX "/bin/rotavuectl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Finished run = runProgram(m_box, argv, environment(), 10s);
    if (run.status == 0) return "";
    return "status " + std::to_string(run.status) + ": " + run.output;
}

int ServiceRun::stop() {
    m_program.signal(SIGTERM);
    return m_program.wait(10s);
}

}  // namespace e2e
