#pragma once

// What a running process has used of the machine, from /proc: its CPU time
// (user and system, /proc/PID/stat) and its memory (resident and
// proportional set sizes, /proc/PID/status and /proc/PID/smaps_rollup).

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace e2e {

struct ProcessMemory {
    long rssKb = 0;      // VmRSS
    long peakRssKb = 0;  // VmHWM
    long pssKb = 0;      // Pss, shared pages counted in proportion
};

// utime + stime in seconds; none once the process is gone. A thread that
// ended has its time in its process's.
std::optional<double> cpuSeconds(pid_t pid);
// The same for each of its threads living now, by thread id: its name, its seconds.
std::map<int, std::pair<std::string, double>> threadCpuSeconds(pid_t pid);
std::optional<ProcessMemory> memoryOf(pid_t pid);

}  // namespace e2e
