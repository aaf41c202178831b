#include "mosquittobroker.h"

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

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        line += arg.find_first_of(" '\"") == std::string::npos ? arg : "'" + arg + "'";
    }
    return line;
}

// The environment of the tests may be a clean one without the sbin directories.
std::string findProgram(const std::string& name) {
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

void Child::start(const std::vector<std::string>& argv, const std::filesystem::path& out,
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
        const int e = sameFile ? o : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

std::string Child::errors() const { return readFile(m_err); }

bool Child::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0) return true;
    m_status = done == m_pid ? status : -1;
    m_pid = -1;
    return false;
}

std::optional<int> Child::wait(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running()) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
    return m_status;
}

void Child::signal(int sig) const {
    if (m_pid > 0) ::kill(m_pid, sig);
}

void Child::stop(milliseconds grace) {
    if (!running()) return;
    signal(SIGTERM);
    if (wait(grace)) return;
    signal(SIGKILL);
    wait(milliseconds(3000));
}

std::string describeStatus(const std::optional<int>& status) {
    if (!status) return "did not finish";
    if (WIFEXITED(*status)) return "exited with " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "died of signal " + std::to_string(WTERMSIG(*status));
    return "ended with status " + std::to_string(*status);
}

std::string run(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                milliseconds timeout) {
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

std::string hexDecode(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace broker_detail

using broker_detail::Clock;
using broker_detail::kPoll;

MosquittoBroker::MosquittoBroker(BrokerOptions options) : m_options(std::move(options)) {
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
        m_port = m_reservation.port();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        throw;
    }
}

MosquittoBroker::~MosquittoBroker() {
    m_broker.stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void MosquittoBroker::start() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(5);
    for (;;) {
        const std::string problem = tryStart();
        if (problem.empty()) return;
        const bool taken = problem.find("Address already in use") != std::string::npos;
        if (!taken || steady_clock::now() >= deadline)
            throw std::runtime_error("mosquitto did not start on port " + std::to_string(m_port) +
                                     ": " + problem);
        if (!m_started && !m_portShared) {
            m_reservation = broker_detail::PortReservation();
            m_port = m_reservation.port();
        } else
            std::this_thread::sleep_for(milliseconds(50));
    }
}

void MosquittoBroker::restart() {
    stop();
    start();
}

std::string MosquittoBroker::log() const { return broker_detail::readFile(m_dir / "broker.log"); }

bool MosquittoBroker::waitForLog(const std::string& text, std::chrono::milliseconds timeout,
                                 std::size_t from) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::string all = log();
        if (all.size() > from && all.find(text, from) != std::string::npos) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
}

std::vector<std::string> MosquittoBroker::clientArgs(const std::string& user,
                                                     const std::string& password) {
    std::vector<std::string> args = {"-h", host(), "-p", std::to_string(port()),
                                     "-u", user,   "-P", password};
    if (m_options.tls) args.insert(args.end(), {"--cafile", caFile().string(), "--insecure"});
    return args;
}

void MosquittoBroker::publishAs(const std::string& user, const std::string& password,
                                const std::string& topic, const std::string& payload, bool retain,
                                int qos) {
    const std::filesystem::path file = m_dir / ("payload-" + std::to_string(++m_payloads));
    broker_detail::writeFile(file, payload);
    std::vector<std::string> argv = {"mosquitto_pub"};
    for (std::string& arg : clientArgs(user, password)) argv.push_back(std::move(arg));
    argv.insert(argv.end(), {"-q", std::to_string(qos), "-t", topic, "-f", file.string()});
    if (retain) argv.push_back("-r");
    broker_detail::run(argv, m_dir);
    std::filesystem::remove(file);
}

void MosquittoBroker::makeAccounts() {
    const std::filesystem::path passwords = m_dir / "passwords";
    broker_detail::run(
        {"mosquitto_passwd", "-b", "-c", passwords.string(), kUser, m_options.password}, m_dir);
    broker_detail::run({"mosquitto_passwd", "-b", passwords.string(), kWatcher, m_watcherPassword},
                       m_dir);
    // The denials go first, so they hold against the grants below.
    std::string acl = std::string("user ") + kUser + "\n";
    for (const std::string& topic : m_options.deniedTopics) acl += "topic deny " + topic + "\n";
    acl += "topic readwrite rotavue/#\ntopic readwrite homeassistant/#\n";
    // The recorders' and sensors' topics that raise alerts: read only.
    acl += "topic read frigate/#\ntopic read zigbee2mqtt/#\n\n";
    acl += std::string("user ") + kWatcher + "\ntopic readwrite #\n";
    broker_detail::writeFile(m_dir / "acl", acl);
}

void MosquittoBroker::makeCertificates() {
    const auto file = [this](const char* name) { return (m_dir / name).string(); };
    const auto run = [this](const std::vector<std::string>& argv) {
        broker_detail::run(argv, m_dir);
    };
    // EC keys: made in milliseconds, where RSA would take a noticeable while.
    run({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", file("ca.key")});
    run({"openssl", "req", "-x509", "-new", "-key", file("ca.key"), "-subj",
         "/CN=mosquittobroker test CA", "-days", "2", "-out", file("ca.crt")});
    run({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
         file("server.key")});
    run({"openssl", "req", "-new", "-key", file("server.key"), "-subj",
         "/CN=mosquittobroker test server", "-out", file("server.csr")});
    broker_detail::writeFile(m_dir / "server.ext",
                             "subjectAltName=" + m_options.subjectAltName + "\n");
    run({"openssl", "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"), "-CAkey",
         file("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", file("server.ext"), "-out",
         file("server.crt")});
}

void MosquittoBroker::writeConfig() {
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

// Readiness is read from the broker's own "running" line, which it writes
// after opening its listener: a probing connection would leave a failed
// handshake in the log, the very kind of line tests look for.
std::string MosquittoBroker::tryStart() {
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
        std::this_thread::sleep_for(kPoll);
    }
}

Subscription::Subscription(MosquittoBroker& broker, std::vector<std::string> filters, int qos)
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
    argv.insert(argv.end(), {"-i", m_clientId, "-q", std::to_string(qos), "-F", "%r %l %x %t", "-t",
                             m_probeTopic});
    for (const std::string& filter : filters) argv.insert(argv.end(), {"-t", filter});
    m_child.start(argv, m_out, m_err);
    m_broker = &broker;
    ready();
}

std::vector<MqttMessage> Subscription::messages() const {
    std::vector<MqttMessage> received;
    for (MqttMessage& message : parse())
        if (message.topic.rfind(MosquittoBroker::kProbePrefix, 0) != 0)
            received.push_back(std::move(message));
    return received;
}

bool Subscription::waitFor(const std::function<bool(const std::vector<MqttMessage>&)>& done,
                           std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done(messages())) return true;
        if (Clock::now() >= deadline) return false;
        checkAlive();
        std::this_thread::sleep_for(kPoll);
    }
}

MqttMessage Subscription::waitForTopic(const std::string& topic, std::chrono::milliseconds timeout,
                                       std::size_t skip) {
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
    if (!found) throw std::runtime_error("no message on " + topic + "; received:\n" + describe());
    return *found;
}

void Subscription::sync(std::chrono::milliseconds timeout) {
    const std::string token = "sync-" + std::to_string(++m_probes);
    m_broker->publish(m_probeTopic, token, false, 1);
    if (!waitForProbe(token, timeout))
        throw std::runtime_error(m_clientId + " did not receive its probe; " + state());
}

std::string Subscription::describe() const {
    std::string text;
    for (const MqttMessage& message : messages())
        text +=
            (message.retained ? "[retained] " : "") + message.topic + " " + message.payload + "\n";
    return text;
}

void Subscription::ready() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        checkAlive();
        const std::string token = "ready-" + std::to_string(++m_probes);
        m_broker->publish(m_probeTopic, token, false, 0);
        if (waitForProbe(token, std::chrono::milliseconds(200))) return;
    }
    throw std::runtime_error(m_clientId + " not subscribed after 5 s; " + state());
}

bool Subscription::waitForProbe(const std::string& token, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (const MqttMessage& message : parse())
            if (message.topic == m_probeTopic && message.payload == token) return true;
        if (Clock::now() >= deadline) return false;
        checkAlive();
        std::this_thread::sleep_for(kPoll);
    }
}

void Subscription::checkAlive() {
    if (!m_child.running()) throw std::runtime_error(m_clientId + " has ended; " + state());
}

std::string Subscription::state() const {
    return "command: mosquitto_sub ... -i " + m_clientId +
           "; its errors: " + broker_detail::readFile(m_err) +
           "; broker log tail: " + tail(m_broker->log());
}

std::vector<MqttMessage> Subscription::parse() const {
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

}  // namespace support
