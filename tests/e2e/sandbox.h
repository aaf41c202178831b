#pragma once

// A private machine for running the installed programs: a mount namespace of
// this test process's own in which every real serial and video node is
// covered with /dev/null, /dev is a scratch tree holding only harmless nodes,
// the fake ports and the fake capture sticks, and /sys/class/tty describes
// those fake ports. Nothing a program does in here can reach real hardware,
// even if the virtual transmitter or the virtual capture device fails to
// load: the fake ports are /dev/null, /dev/zero and /dev/full by number, and
// the fake sticks /dev/null.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A fake port: a node in the scratch /dev and its entry in the scratch sysfs.
struct FakePort {
    std::string name;  // "ttyUSB0"
    unsigned minor;    // of major 1: 3 /dev/null, 5 /dev/zero, 7 /dev/full
    std::string byId;  // a /dev/serial/by-id link name to it, or ""
};

// A fake capture stick: a node in the scratch /dev, which the virtual
// capture device answers for, and its /dev/v4l/by-id link.
struct FakeVideo {
    std::string name;  // "video0"
    std::string byId;  // "usb-...-video-index0", or ""
};

class Sandbox {
public:
    // Makes the namespace and the scratch trees. Returns "" when ready;
    // otherwise why not, and `refused` tells a machine that cannot make the
    // namespace at all (skip) from a setup that did not prove safe (fail).
    std::string enter(const std::vector<FakePort>& ports, bool& refused,
                      const std::vector<FakeVideo>& videos = {});
    ~Sandbox();

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path record() const { return m_root / "record"; }
    // What the virtual capture device showed, a line per frame dequeued.
    std::filesystem::path captureRecord() const { return m_root / "capture-record"; }

    // Changes the fake machine while programs run: the port's node is made
    // anew with another number, its sysfs entry follows, its by-id link goes
    // and `newById` (if any) points at it instead. Re-checks the tree.
    std::string replacePort(const std::string& name, unsigned minor, const std::string& newById);

    // The environment for a program: a clean one with the scratch home and
    // settings, the installed libraries, the virtual transmitter on
    // `devices` and the virtual capture device on the fake sticks; `extra`
    // adds or overrides.
    std::vector<std::string> environment(const std::string& devices,
                                         const std::map<std::string, std::string>& extra) const;

private:
    std::string checkDevTree() const;
    std::string addSysfsEntry(const FakePort& port);

    std::filesystem::path m_root;
    std::vector<std::string> m_videos;  // "/dev/video0"
    bool m_mounted = false;
    int m_usbDevices = 0;
};

// A program started in the sandbox, its standard output and error in a file.
class Program {
public:
    Program(const Sandbox& box, const std::string& logName) : m_box(box), m_logName(logName) {}
    ~Program();
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    // The exit status, or -1 if it is still running after `timeout`
    // (or died by a signal: -1000 - signal).
    int wait(std::chrono::milliseconds timeout);
    void signal(int sig) const;
    // Its process id, for a benchmark to read its use of the machine in /proc.
    pid_t pid() const { return m_pid; }
    std::string output() const;
    // Waits until the output from offset `from` on holds `text`; false
    // after `timeout`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                       std::size_t from = 0) const;

private:
    const Sandbox& m_box;
    std::string m_logName;
    pid_t m_pid = -1;
    int m_status = -1;
};

// Runs a program to its end (at most `timeout`): exit status and output.
struct Finished {
    int status;
    std::string output;
};
Finished runProgram(const Sandbox& box, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A session bus of the test's own, never the machine's.
class PrivateBus {
public:
    std::string start(const Sandbox& box);  // "" or why not
    ~PrivateBus();
    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

}  // namespace e2e
