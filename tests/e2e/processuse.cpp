#include "processuse.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

namespace {

// The number after "Name:" in a /proc file of "Name:  value kB" lines.
std::optional<long> field(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return std::nullopt;
}

// A stat file's name (comm) and utime + stime in seconds.
std::optional<std::pair<std::string, double>> statOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The name in parentheses may hold spaces: the fields count from after it.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state (3) to cmajflt (13)
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    const double seconds =
        static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return std::pair{stat.substr(open + 1, close - open - 1), seconds};
}

}  // namespace

std::optional<double> cpuSeconds(pid_t pid) {
    const auto stat = statOf("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    return stat->second;
}

std::map<int, std::pair<std::string, double>> threadCpuSeconds(pid_t pid) {
    std::map<int, std::pair<std::string, double>> threads;
    std::error_code ec;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (const auto stat = statOf(it->path() / "stat"))
            threads[std::stoi(it->path().filename().string())] = *stat;
    }
    return threads;
}

std::optional<ProcessMemory> memoryOf(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/";
    const auto rss = field(folder + "status", "VmRSS");
    const auto peak = field(folder + "status", "VmHWM");
    const auto pss = field(folder + "smaps_rollup", "Pss");
    if (!rss || !peak || !pss) return std::nullopt;
    return ProcessMemory{*rss, *peak, *pss};
}

}  // namespace e2e
