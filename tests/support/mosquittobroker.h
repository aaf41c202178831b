#pragma once

// A real mosquitto broker for tests, started on a free loopback port with a
// password file and an ACL (optionally a TLS listener with a CA and a server
// certificate made on the spot), and the stock command-line clients to watch
// and drive it from outside. Plain C++ and POSIX, no Qt, so the end-to-end
// tests can use it too.
//
// Every failure throws std::runtime_error naming the command and its output;
// every wait has a timeout. Processes are stopped by pid, and they are started
// with a parent-death signal so a test that crashes leaves no broker behind
// (the signal follows the thread that started them: start them from the test's
// own thread).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace support {

namespace broker_detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Short enough to keep tests quick, long enough not to spin a shared machine.
inline constexpr milliseconds kPoll{5};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

inline std::string joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        line += arg.find_first_of(" '\"") == std::string::npos ? arg : "'" + arg + "'";
    }
    return line;
}

// The environment of the tests may be a clean one without the sbin directories.
inline std::string findProgram(const std::string& name) {
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string dir; std::getline(list, dir, ':');)
            if (!dir.empty()) dirs.push_back(dir);
    }
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) dirs.emplace_back(dir);
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(name + " is not installed (scripts/install-deps.sh installs it)");
}

// A child process, its standard output and error in files. It gets SIGTERM if
// the starting thread dies, so a crashed test does not leave it running.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    void start(const std::vector<std::string>& argv, const std::filesystem::path& out,
               const std::filesystem::path& err) {
        if (running()) throw std::runtime_error("already running: " + joined(argv));
        m_command = joined(argv);
        m_err = err;
        // Everything the child needs is made before fork: between fork and
        // exec only async-signal-safe calls are allowed in a threaded test.
        const std::string program = findProgram(argv.at(0));
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const std::string outPath = out.string(), errPath = err.string();
        const bool sameFile = out == err;
        const pid_t parent = ::getpid();

        const pid_t pid = ::fork();
        if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e =
                sameFile ? o : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o < 0 || e < 0) ::_exit(127);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // Descriptors the test left inheritable must not be held open by a
            // broker that outlives the test's own use of them.
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            ::execv(program.c_str(), args.data());
            ::_exit(127);
        }
        m_pid = pid;
        m_status.reset();
    }

    pid_t pid() const { return m_pid; }
    // The wait status of the last run, once it has ended.
    std::optional<int> status() const { return m_status; }
    const std::string& command() const { return m_command; }
    std::string errors() const { return readFile(m_err); }

    bool running() {
        if (m_pid <= 0) return false;
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == 0) return true;
        m_status = done == m_pid ? status : -1;
        m_pid = -1;
        return false;
    }

    // The wait status, or nothing if it still runs after `timeout`.
    std::optional<int> wait(milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (running()) {
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(kPoll);
        }
        return m_status;
    }

    void signal(int sig) const {
        if (m_pid > 0) ::kill(m_pid, sig);
    }

    void stop(milliseconds grace = milliseconds(3000)) {
        if (!running()) return;
        signal(SIGTERM);
        if (wait(grace)) return;
        signal(SIGKILL);
        wait(milliseconds(3000));
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_command;
    std::filesystem::path m_err;
};

inline std::string describeStatus(const std::optional<int>& status) {
    if (!status) return "did not finish";
    if (WIFEXITED(*status)) return "exited with " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "died of signal " + std::to_string(WTERMSIG(*status));
    return "ended with status " + std::to_string(*status);
}

// Runs a command to its end; throws with its output unless it exits with 0.
inline std::string run(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                       milliseconds timeout = milliseconds(5000)) {
    static int count = 0;
    const std::filesystem::path out = scratch / ("command-" + std::to_string(++count) + ".out");
    Child child;
    child.start(argv, out, out);
    const std::optional<int> status = child.wait(timeout);
    const std::string output = readFile(out);
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return output;
    child.stop();
    throw std::runtime_error(joined(argv) + " " + describeStatus(status) + ": " + output);
}

// A port nobody listens on now. Another program may take it before the
// broker binds it; start() retries with a fresh one then.
inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) throw std::system_error(error, std::generic_category(), "bind to a free port");
    return ntohs(address.sin_port);
}

inline std::string hexDecode(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace broker_detail

struct BrokerOptions {
    // The password of the user "rotavued".
    std::string password = "rotavued-test-password";
    // Topics "rotavued" may neither publish nor subscribe to, although they lie
    // under its rotavue/# and homeassistant/#. The broker drops such a publish
    // and logs "Denied PUBLISH from <client id> (..., '<topic>', ...)"; a will
    // on such a topic is dropped without a log line.
    std::vector<std::string> deniedTopics = {};
    // A TLS listener with a certificate made for the test, signed by caFile().
    bool tls = false;
    // The server certificate's subjectAltName, e.g. "DNS:elsewhere.invalid"
    // for a certificate that does not match the host clients connect to.
    std::string subjectAltName = "DNS:localhost,IP:127.0.0.1";
};

class MosquittoBroker {
public:
    static constexpr const char* kUser = "rotavued";
    // Reads and writes every topic; the helpers below connect as this user.
    static constexpr const char* kWatcher = "watcher";
    // Topics under this prefix carry the helpers' own readiness probes; a
    // Subscription leaves them out of its messages.
    static constexpr const char* kProbePrefix = "mosquittobroker-probe/";

    // Makes the directory, the password file, the ACL and the certificates.
    // The broker runs after start().
    explicit MosquittoBroker(BrokerOptions options = {}) : m_options(std::move(options)) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/mosquittobroker.XXXXXX";
        if (!::mkdtemp(templ.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + templ);
        m_dir = templ;
        try {
            m_watcherPassword =
                "watcher-" + std::to_string(::getpid()) + "-" + m_dir.filename().string();
            makeAccounts();
            if (m_options.tls) makeCertificates();
            m_port = broker_detail::freeLoopbackPort();
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
            throw;
        }
    }

    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    ~MosquittoBroker() {
        m_broker.stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Starts the broker and returns once it listens. The first start moves to
    // another free port if this one was taken meanwhile, unless port() has
    // been handed out already; later starts keep the port.
    void start() {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + seconds(5);
        for (;;) {
            const std::string problem = tryStart();
            if (problem.empty()) return;
            const bool taken = problem.find("Address already in use") != std::string::npos;
            if (!taken || steady_clock::now() >= deadline)
                throw std::runtime_error("mosquitto did not start on port " +
                                         std::to_string(m_port) + ": " + problem);
            if (!m_started && !m_portShared)
                m_port = broker_detail::freeLoopbackPort();
            else
                std::this_thread::sleep_for(milliseconds(50));
        }
    }

    // SIGTERM, and SIGKILL if it has not gone after 3 s.
    void stop() { m_broker.stop(); }

    void restart() {
        stop();
        start();
    }

    bool running() { return m_broker.running(); }
    pid_t pid() const { return m_broker.pid(); }

    std::string host() const { return "127.0.0.1"; }
    int port() {
        m_portShared = true;
        return m_port;
    }
    const std::filesystem::path& dir() const { return m_dir; }
    std::string password() const { return m_options.password; }
    std::string watcherPassword() const { return m_watcherPassword; }
    bool tls() const { return m_options.tls; }
    // The CA that signed the server certificate; empty without TLS.
    std::filesystem::path caFile() const { return m_options.tls ? m_dir / "ca.crt" : ""; }

    // Everything the broker logged since the directory was made, all restarts
    // included (log_type all: connections, subscriptions, every PUBLISH).
    std::string log() const { return broker_detail::readFile(m_dir / "broker.log"); }

    // Waits until the log, from offset `from`, holds `text`.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout,
                    std::size_t from = 0) const {
        const auto deadline = broker_detail::Clock::now() + timeout;
        for (;;) {
            const std::string all = log();
            if (all.size() > from && all.find(text, from) != std::string::npos) return true;
            if (broker_detail::Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(broker_detail::kPoll);
        }
    }

    // The options every mosquitto_pub/mosquitto_sub needs to reach this broker
    // as `user`. The TLS chain is checked, the host name is not, so the
    // helpers work against a mismatching certificate too.
    std::vector<std::string> clientArgs(const std::string& user, const std::string& password) {
        std::vector<std::string> args = {"-h", host(), "-p", std::to_string(port()),
                                         "-u", user,   "-P", password};
        if (m_options.tls) args.insert(args.end(), {"--cafile", caFile().string(), "--insecure"});
        return args;
    }
    std::vector<std::string> watcherArgs() { return clientArgs(kWatcher, m_watcherPassword); }

    // Publishes as the watcher with mosquitto_pub and waits until it is done.
    // The payload goes through a file, so any bytes and the empty payload work.
    void publish(const std::string& topic, const std::string& payload, bool retain = false,
                 int qos = 1) {
        publishAs(kWatcher, m_watcherPassword, topic, payload, retain, qos);
    }

    void publishAs(const std::string& user, const std::string& password, const std::string& topic,
                   const std::string& payload, bool retain = false, int qos = 1) {
        const std::filesystem::path file = m_dir / ("payload-" + std::to_string(++m_payloads));
        broker_detail::writeFile(file, payload);
        std::vector<std::string> argv = {"mosquitto_pub"};
        for (std::string& arg : clientArgs(user, password)) argv.push_back(std::move(arg));
        argv.insert(argv.end(), {"-q", std::to_string(qos), "-t", topic, "-f", file.string()});
        if (retain) argv.push_back("-r");
        broker_detail::run(argv, m_dir);
        std::filesystem::remove(file);
    }

private:
    void makeAccounts() {
        const std::filesystem::path passwords = m_dir / "passwords";
        broker_detail::run(
            {"mosquitto_passwd", "-b", "-c", passwords.string(), kUser, m_options.password}, m_dir);
        broker_detail::run(
            {"mosquitto_passwd", "-b", passwords.string(), kWatcher, m_watcherPassword}, m_dir);
        // The denials go first, so they hold against the grants below.
        std::string acl = std::string("user ") + kUser + "\n";
        for (const std::string& topic : m_options.deniedTopics) acl += "topic deny " + topic + "\n";
        acl += "topic readwrite rotavue/#\ntopic readwrite homeassistant/#\n";
        // The recorders' and sensors' topics that raise alerts: read only.
        acl += "topic read frigate/#\ntopic read zigbee2mqtt/#\n\n";
        acl += std::string("user ") + kWatcher + "\ntopic readwrite #\n";
        broker_detail::writeFile(m_dir / "acl", acl);
    }

    void makeCertificates() {
        const auto file = [this](const char* name) { return (m_dir / name).string(); };
        const auto run = [this](const std::vector<std::string>& argv) {
            broker_detail::run(argv, m_dir);
        };
        // EC keys: made in milliseconds, where RSA would take a noticeable while.
        run({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
             file("ca.key")});
        run({"openssl", "req", "-x509", "-new", "-key", file("ca.key"), "-subj",
             "/CN=mosquittobroker test CA", "-days", "2", "-out", file("ca.crt")});
        run({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
             file("server.key")});
        run({"openssl", "req", "-new", "-key", file("server.key"), "-subj",
             "/CN=mosquittobroker test server", "-out", file("server.csr")});
        broker_detail::writeFile(m_dir / "server.ext",
                                 "subjectAltName=" + m_options.subjectAltName + "\n");
        run({"openssl", "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"), "-CAkey",
             file("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", file("server.ext"),
             "-out", file("server.crt")});
    }

    void writeConfig() {
        std::string conf =
            "per_listener_settings false\n"
            "allow_anonymous false\n"
            "password_file " +
            (m_dir / "passwords").string() +
            "\n"
            "acl_file " +
            (m_dir / "acl").string() +
            "\n"
            "persistence false\n"
            "log_dest file " +
            (m_dir / "broker.log").string() +
            "\n"
            "log_type all\n";
        // As root mosquitto would switch to its own user, who cannot read this directory.
        if (::geteuid() == 0) conf += "user root\n";
        conf += "listener " + std::to_string(m_port) + " " + host() + "\n";
        if (m_options.tls) {
            conf += "cafile " + caFile().string() + "\n";
            conf += "certfile " + (m_dir / "server.crt").string() + "\n";
            conf += "keyfile " + (m_dir / "server.key").string() + "\n";
        }
        broker_detail::writeFile(m_dir / "mosquitto.conf", conf);
    }

    // "" once the broker listens, or why it did not start. Readiness is read
    // from the broker's own "running" line, which it writes after opening its
    // listener: a probing connection would leave a failed handshake in the
    // log, the very kind of line tests look for.
    std::string tryStart() {
        using namespace std::chrono;
        writeConfig();
        const std::size_t from = log().size();
        m_broker.start({"mosquitto", "-c", (m_dir / "mosquitto.conf").string()},
                       m_dir / "mosquitto.out", m_dir / "mosquitto.out");
        const auto deadline = steady_clock::now() + seconds(5);
        for (;;) {
            const std::string text = log();
            if (text.size() > from && text.find(" running", from) != std::string::npos) {
                m_started = true;
                return "";
            }
            if (!m_broker.running()) {
                return "mosquitto " + broker_detail::describeStatus(m_broker.status()) +
                       "; its output: " + broker_detail::readFile(m_dir / "mosquitto.out") +
                       " its log: " + (text.size() > from ? text.substr(from) : "");
            }
            if (steady_clock::now() >= deadline) {
                m_broker.stop();
                return "not listening after 5 s; its log: " + text.substr(from);
            }
            std::this_thread::sleep_for(broker_detail::kPoll);
        }
    }

    BrokerOptions m_options;
    std::filesystem::path m_dir;
    std::string m_watcherPassword;
    int m_port = 0;
    bool m_started = false;
    bool m_portShared = false;
    int m_payloads = 0;
    broker_detail::Child m_broker;
};

struct MqttMessage {
    std::string topic;
    std::string payload;
    // As delivered: MQTT 3.1.1 sets it only on the stored messages a new
    // subscription receives, never on live ones. To see whether something was
    // retained, subscribe after it was published.
    bool retained = false;
};

// mosquitto_sub as the watcher, in the background, on one or more topic
// filters ('#' included). Ready when the constructor returns: every message
// published after that reaches it. It subscribes again by itself when the
// broker restarts.
class Subscription {
public:
    Subscription(MosquittoBroker& broker, std::vector<std::string> filters, int qos = 1)
        : m_dir(broker.dir()) {
        static int count = 0;
        const std::string name = "sub-" + std::to_string(++count);
        m_clientId = "watcher-" + std::to_string(::getpid()) + "-" + name;
        m_probeTopic = std::string(MosquittoBroker::kProbePrefix) + m_clientId;
        m_out = m_dir / (name + ".out");
        m_err = m_dir / (name + ".err");
        m_args = broker.watcherArgs();

        // Retained flag, payload length, payload in hex and then the topic,
        // which takes the rest of the line: payloads with spaces, line breaks
        // or no bytes at all read back exactly.
        std::vector<std::string> argv = {"mosquitto_sub"};
        argv.insert(argv.end(), m_args.begin(), m_args.end());
        argv.insert(argv.end(), {"-i", m_clientId, "-q", std::to_string(qos), "-F", "%r %l %x %t",
                                 "-t", m_probeTopic});
        for (const std::string& filter : filters) argv.insert(argv.end(), {"-t", filter});
        m_child.start(argv, m_out, m_err);
        m_broker = &broker;
        ready();
    }

    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { stop(); }

    void stop() { m_child.stop(); }
    pid_t pid() const { return m_child.pid(); }
    const std::string& clientId() const { return m_clientId; }

    // Every message received so far, in order, without the probes.
    std::vector<MqttMessage> messages() const {
        std::vector<MqttMessage> received;
        for (MqttMessage& message : parse())
            if (message.topic.rfind(MosquittoBroker::kProbePrefix, 0) != 0)
                received.push_back(std::move(message));
        return received;
    }

    // Polls until `done` holds for the messages so far; false after `timeout`.
    bool waitFor(const std::function<bool(const std::vector<MqttMessage>&)>& done,
                 std::chrono::milliseconds timeout) {
        const auto deadline = broker_detail::Clock::now() + timeout;
        for (;;) {
            if (done(messages())) return true;
            if (broker_detail::Clock::now() >= deadline) return false;
            checkAlive();
            std::this_thread::sleep_for(broker_detail::kPoll);
        }
    }

    // The first message on `topic` (from the `skip`-th on); throws with what
    // did arrive after `timeout`.
    MqttMessage waitForTopic(const std::string& topic, std::chrono::milliseconds timeout,
                             std::size_t skip = 0) {
        std::optional<MqttMessage> found;
        waitFor(
            [&](const std::vector<MqttMessage>& all) {
                std::size_t seen = 0;
                for (const MqttMessage& message : all)
                    if (message.topic == topic && seen++ == skip) {
                        found = message;
                        return true;
                    }
                return false;
            },
            timeout);
        if (!found)
            throw std::runtime_error("no message on " + topic + "; received:\n" + describe());
        return *found;
    }

    // Publishes a probe and waits for it: everything the broker delivered to
    // this subscription before, stored messages included, has then arrived.
    void sync(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        const std::string token = "sync-" + std::to_string(++m_probes);
        m_broker->publish(m_probeTopic, token, false, 1);
        if (!waitForProbe(token, timeout))
            throw std::runtime_error(m_clientId + " did not receive its probe; " + state());
    }

    // One line per message, for assertion messages.
    std::string describe() const {
        std::string text;
        for (const MqttMessage& message : messages())
            text += (message.retained ? "[retained] " : "") + message.topic + " " +
                    message.payload + "\n";
        return text;
    }

private:
    // The subscription may not be in place yet when a probe goes out, and a
    // lost probe is not redelivered: repeat it until one comes back.
    void ready() {
        const auto deadline = broker_detail::Clock::now() + std::chrono::seconds(5);
        while (broker_detail::Clock::now() < deadline) {
            checkAlive();
            const std::string token = "ready-" + std::to_string(++m_probes);
            m_broker->publish(m_probeTopic, token, false, 0);
            if (waitForProbe(token, std::chrono::milliseconds(200))) return;
        }
        throw std::runtime_error(m_clientId + " not subscribed after 5 s; " + state());
    }

    bool waitForProbe(const std::string& token, std::chrono::milliseconds timeout) {
        const auto deadline = broker_detail::Clock::now() + timeout;
        for (;;) {
            for (const MqttMessage& message : parse())
                if (message.topic == m_probeTopic && message.payload == token) return true;
            if (broker_detail::Clock::now() >= deadline) return false;
            checkAlive();
            std::this_thread::sleep_for(broker_detail::kPoll);
        }
    }

    void checkAlive() {
        if (!m_child.running()) throw std::runtime_error(m_clientId + " has ended; " + state());
    }

    std::string state() const {
        return "command: mosquitto_sub ... -i " + m_clientId +
               "; its errors: " + broker_detail::readFile(m_err) +
               "; broker log tail: " + tail(m_broker->log());
    }

    static std::string tail(const std::string& text) {
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    std::vector<MqttMessage> parse() const {
        std::vector<MqttMessage> received;
        std::istringstream lines(broker_detail::readFile(m_out));
        std::string line;
        // A last line without its line break is still being written.
        while (std::getline(lines, line) && !lines.eof()) {
            const std::size_t a = line.find(' ');
            const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
            const std::size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
            if (c == std::string::npos) continue;
            MqttMessage message;
            message.retained = line.substr(0, a) == "1";
            message.payload = broker_detail::hexDecode(line.substr(b + 1, c - b - 1));
            message.topic = line.substr(c + 1);
            received.push_back(std::move(message));
        }
        return received;
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
    std::string m_clientId;
    std::string m_probeTopic;
    std::vector<std::string> m_args;
    MosquittoBroker* m_broker = nullptr;
    int m_probes = 0;
    broker_detail::Child m_child;
};

}  // namespace support
