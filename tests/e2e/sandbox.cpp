#include "sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace fs = std::filesystem;

namespace {

std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool bind(const fs::path& from, const fs::path& to, bool recursive = false) {
    return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | (recursive ? MS_REC : 0),
                   nullptr) == 0;
}

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

bool serialLooking(const std::string& name) {
    return (name.rfind("tty", 0) == 0 && name != "tty") || name == "console";
}

// The nodes every real machine may have for serial ports, to be covered
// before anything else happens.
std::vector<fs::path> realSerialNodes() {
    std::vector<fs::path> nodes;
    std::error_code ec;
    for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* family : {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"}) {
            if (name.rfind(family, 0) == 0) nodes.push_back(it->path());
        }
        if (name == "console") nodes.push_back(it->path());
    }
    return nodes;
}

bool videoLooking(const std::string& name) {
    for (const char* family : {"video", "media", "v4l-", "vbi", "radio", "swradio"})
        if (name.rfind(family, 0) == 0) return true;
    return false;
}

// The nodes of capture sticks, cameras and tuners (V4L2 and the media
// controller), also to be covered first.
std::vector<fs::path> realVideoNodes() {
    std::vector<fs::path> nodes;
    std::error_code ec;
    for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        if (videoLooking(it->path().filename().string()) && !it->is_directory())
            nodes.push_back(it->path());
    }
    return nodes;
}

bool isNullDevice(const fs::path& node) {
    struct stat st {};
    return ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

}  // namespace

std::string Sandbox::enter(const std::vector<FakePort>& ports, bool& refused,
                           const std::vector<FakeVideo>& videos) {
    refused = true;
    if (::geteuid() != 0)
        return "the end-to-end tests need root for a private mount namespace (CI runs them as "
               "root)";
    if (::unshare(CLONE_NEWNS) != 0) return why("no private mount namespace (unshare)");
    refused = false;
    // From here on nothing may reach the machine's mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return why("refusing to run: mounts are not private (mount --make-rprivate /)");

    for (const fs::path& node : realSerialNodes()) {
        if (!bind("/dev/null", node))
            return why("refusing to run: cannot cover " + node.string() + " with /dev/null");
        if (!isNullDevice(node))
            return "refusing to run: " + node.string() + " is not /dev/null (1:3) after covering";
    }
    for (const fs::path& node : realVideoNodes()) {
        if (!bind("/dev/null", node))
            return why("refusing to run: cannot cover " + node.string() + " with /dev/null");
        if (!isNullDevice(node))
            return "refusing to run: " + node.string() + " is not /dev/null (1:3) after covering";
    }
    // The links to them by id and by path: an empty folder in their place.
    if (fs::is_directory("/dev/v4l")) {
        if (::mount("tmpfs", "/dev/v4l", "tmpfs", MS_RDONLY, "mode=0755") != 0)
            return why("refusing to run: cannot cover /dev/v4l");
        if (!fs::is_empty("/dev/v4l"))
            return "refusing to run: /dev/v4l is not empty after covering";
    }

    char folder[] = "/tmp/rotavue-e2e-XXXXXX";
    if (!::mkdtemp(folder)) return why("mkdtemp");
    m_root = folder;
    if (::mount("tmpfs", folder, "tmpfs", 0, "mode=0755") != 0) return why("tmpfs");
    m_mounted = true;
    for (const char* dir : {"dev", "dev/pts", "dev/shm", "dev/serial/by-id", "dev/serial/by-path",
                            "dev/v4l/by-id", "tty", "state", "home", "config", "run", "logs"}) {
        fs::create_directories(m_root / dir);
    }
    ::chmod((m_root / "run").c_str(), 0700);

    // The few real nodes programs need, bound in; nothing else of the real /dev.
    const fs::path dev = m_root / "dev";
    for (const char* name : {"null", "zero", "full", "random", "urandom", "tty"}) {
        const fs::path real = fs::path("/dev") / name;
        struct stat st {};
        if (::lstat(real.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            fs::create_symlink(fs::read_symlink(real), dev / name);
            continue;
        }
        writeFile(dev / name, "");
        if (!bind(real, dev / name)) return why("bind " + real.string());
    }
    if (!bind("/dev/pts", dev / "pts", true)) return why("bind /dev/pts");
    if (::mount("tmpfs", (dev / "shm").c_str(), "tmpfs", 0, "mode=1777") != 0)
        return why("tmpfs /dev/shm");
    // The kernel finds a ptmx node's devpts beside the node it was made in,
    // which a bound node is not: the devpts instance's own ptmx is.
    fs::create_symlink("pts/ptmx", dev / "ptmx");
    fs::create_symlink("/proc/self/fd", dev / "fd");
    fs::create_symlink("/proc/self/fd/0", dev / "stdin");
    fs::create_symlink("/proc/self/fd/1", dev / "stdout");
    fs::create_symlink("/proc/self/fd/2", dev / "stderr");

    for (const FakePort& port : ports) {
        if (::mknod((dev / port.name).c_str(), S_IFCHR | 0660, makedev(1, port.minor)) != 0)
            return why("mknod " + port.name);
        if (!port.byId.empty())
            fs::create_symlink("../../" + port.name, dev / "serial/by-id" / port.byId);
        const std::string made = addSysfsEntry(port);
        if (!made.empty()) return made;
    }

    for (const FakeVideo& video : videos) {
        if (::mknod((dev / video.name).c_str(), S_IFCHR | 0660, makedev(1, 3)) != 0)
            return why("mknod " + video.name);
        if (!video.byId.empty())
            fs::create_symlink("../../" + video.name, dev / "v4l/by-id" / video.byId);
        m_videos.push_back("/dev/" + video.name);
    }

    if (!bind(dev, "/dev", true)) return why("refusing to run: cannot bind the scratch /dev");
    if (!bind(m_root / "tty", "/sys/class/tty"))
        return why("refusing to run: cannot bind the scratch /sys/class/tty");
    const std::string check = checkDevTree();
    if (!check.empty()) return "refusing to run: " + check;
    return "";
}

// A port's entry as the kernel makes it: /sys/class/tty/NAME is a link into
// the devices tree (libserialport reads the link; a USB adapter's product sits
// a few levels up from the tty). The links are absolute, into the scratch
// tree: relative ones would lead into the real /sys/devices.
std::string Sandbox::addSysfsEntry(const FakePort& port) {
    const bool usb = port.name.rfind("ttyUSB", 0) == 0 || port.name.rfind("ttyACM", 0) == 0;
    fs::path parent;
    if (usb) {
        const std::string number = std::to_string(++m_usbDevices + 1);
        const fs::path device =
            m_root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + number);
        fs::create_directories(device);
        writeFile(device / "busnum", "1\n");
        writeFile(device / "devnum", number + "\n");
        writeFile(device / "idVendor", "0403\n");
        writeFile(device / "idProduct", "6001\n");
        writeFile(device / "manufacturer", "Tolvar\n");
        writeFile(device / "product", "RF Transmitter\n");
        writeFile(device / "serial", "T" + number + "\n");
        parent = device / ("1-" + number + ":1.0") / port.name;
    } else {
        parent = m_root / "sys/devices/platform/serial8250";
    }
    const fs::path ttyDir = parent / "tty" / port.name;
    fs::create_directories(ttyDir);
    writeFile(ttyDir / "dev", "1:" + std::to_string(port.minor) + "\n");
    // A built-in UART slot counts only with a chip behind it (type not 0).
    if (!usb) writeFile(ttyDir / "type", "4\n");
    fs::create_symlink("../../../" + parent.filename().string(), ttyDir / "device");
    const fs::path entry = m_root / "tty" / port.name;
    std::error_code ec;
    fs::remove(entry, ec);
    fs::create_symlink(ttyDir, entry, ec);
    if (ec) return "cannot make " + entry.string() + ": " + ec.message();
    return "";
}

// Every serial-looking or video-looking node a program can reach, and every
// link under /dev/serial and /dev/v4l, must be a character device of major 1
// (null, zero, full).
std::string Sandbox::checkDevTree() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it("/dev", fs::directory_options::none, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool inLinks = it->path().string().rfind("/dev/serial/", 0) == 0 ||
                             it->path().string().rfind("/dev/v4l/", 0) == 0;
        if (name == "pts" || name == "shm") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() && !it->is_symlink()) continue;
        if (!serialLooking(name) && !videoLooking(name) && !(inLinks && it->is_symlink())) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != 1)
            return it->path().string() + " is not a harmless character device";
    }
    if (ec) return "cannot list /dev: " + ec.message();
    return "";
}

std::string Sandbox::replacePort(const std::string& name, unsigned minor,
                                 const std::string& newById) {
    std::error_code ec;
    for (fs::directory_iterator it("/dev/serial/by-id", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (fs::read_symlink(it->path()).filename() == name) fs::remove(it->path());
    }
    fs::remove(fs::path("/dev") / name);
    if (::mknod((fs::path("/dev") / name).c_str(), S_IFCHR | 0660, makedev(1, minor)) != 0)
        return why("mknod " + name);
    // Another adapter: another USB device in the tree, its tty under the old name.
    const std::string made = addSysfsEntry(FakePort{name, minor, newById});
    if (!made.empty()) return made;
    if (!newById.empty())
        fs::create_symlink("../../" + name, fs::path("/dev/serial/by-id") / newById);
    return checkDevTree();
}

Sandbox::~Sandbox() {
    if (m_mounted) ::umount2(m_root.c_str(), MNT_DETACH);
    if (!m_root.empty()) ::rmdir(m_root.c_str());
}

std::vector<std::string> Sandbox::environment(
    const std::string& devices, const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env{
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"HOME", (m_root / "home").string()},
        {"XDG_CONFIG_HOME", (m_root / "config").string()},
        {"XDG_RUNTIME_DIR", (m_root / "run").string()},
        {"LD_LIBRARY_PATH", E2E_LIBDIR},
        {"LD_PRELOAD", VIRTUALPORT_LIBRARY ":" VIRTUALCAPTURE_LIBRARY},
        {"VIRTUALPORT_DEVICES", devices},
        {"VIRTUALPORT_STATE", (m_root / "state").string()},
        {"VIRTUALPORT_RECORD", record().string()},
        {"VIRTUALCAPTURE_RECORD", captureRecord().string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        // A sanitized build's programs: the preload comes first, which is ours.
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
    std::string videos;
    for (const std::string& video : m_videos) videos += (videos.empty() ? "" : ":") + video;
    env["VIRTUALCAPTURE_DEVICES"] = videos;
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) env["LSAN_OPTIONS"] = lsan;
    for (const auto& [key, value] : extra) env[key] = value;
    std::vector<std::string> result;
    for (const auto& [key, value] : env) result.push_back(key + "=" + value);
    return result;
}

Program::~Program() {
    if (m_pid > 0 && m_status == -1) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool Program::start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const fs::path log = m_box.root() / "logs" / m_logName;
    m_pid = ::fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
        // No controlling terminal: /dev/tty must lead nowhere, whatever
        // terminal (a serial console, say) the tests were started from.
        ::setsid();
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        std::vector<char*> args, vars;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
        args.push_back(nullptr);
        vars.push_back(nullptr);
        ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    return true;
}

int Program::wait(std::chrono::milliseconds timeout) {
    if (m_status != -1) return m_status;
    if (m_pid <= 0) return -2;  // never started
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Program::signal(int sig) const {
    if (m_pid > 0 && m_status == -1) ::kill(m_pid, sig);
}

std::string Program::output() const {
    std::ifstream in(m_box.root() / "logs" / m_logName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Program::waitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                            std::size_t from) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (output().find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Finished runProgram(const Sandbox& box, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, std::chrono::milliseconds timeout) {
    static int runs = 0;
    Program program(box, fs::path(argv[0]).filename().string() + "." + std::to_string(++runs));
    if (!program.start(argv, env)) return {-2, "fork failed"};
    const int status = program.wait(timeout);
    return {status, program.output()};
}

std::string PrivateBus::start(const Sandbox& box) {
    int pipe[2];
    if (::pipe(pipe) != 0) return why("pipe");
    m_pid = ::fork();
    if (m_pid < 0) return why("fork");
    if (m_pid == 0) {
        ::setsid();
        ::close(pipe[0]);
        ::dup2(pipe[1], 1);
        ::setenv("XDG_RUNTIME_DIR", (box.root() / "run").c_str(), 1);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                 nullptr);
        ::_exit(127);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while (text.find('\n') == std::string::npos && (n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    if (text.find('\n') == std::string::npos) return "dbus-daemon gave no address";
    m_address = text.substr(0, text.find('\n'));
    return "";
}

PrivateBus::~PrivateBus() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

}  // namespace e2e
