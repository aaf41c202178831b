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

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "portreservation.h"

namespace support {

namespace broker_detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Short enough to keep tests quick, long enough not to spin a shared machine.
inline constexpr milliseconds kPoll{5};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
// Runs a command to its end; throws with its output unless it exits with 0.
std::string run(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                milliseconds timeout = milliseconds(5000));

// A child process, its standard output and error in files. It gets SIGTERM if
// the starting thread dies, so a crashed test does not leave it running.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    void start(const std::vector<std::string>& argv, const std::filesystem::path& out,
               const std::filesystem::path& err);

    pid_t pid() const { return m_pid; }
    // The wait status of the last run, once it has ended.
    std::optional<int> status() const { return m_status; }
    const std::string& command() const { return m_command; }
    std::string errors() const;

    bool running();
    // The wait status, or nothing if it still runs after `timeout`.
    std::optional<int> wait(milliseconds timeout);
    void signal(int sig) const;
    // SIGTERM, and SIGKILL if it has not gone after `grace`.
    void stop(milliseconds grace = milliseconds(3000));

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_command;
    std::filesystem::path m_err;
};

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
    explicit MosquittoBroker(BrokerOptions options = {});
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;
    ~MosquittoBroker();

    // Starts the broker and returns once it listens. The first start moves to
    // another free port if this one was taken meanwhile, unless port() has
    // been handed out already; later starts keep the port.
    void start();
    // SIGTERM, and SIGKILL if it has not gone after 3 s.
    void stop() { m_broker.stop(); }
    void restart();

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
    std::string log() const;
    // Waits until the log, from offset `from`, holds `text`.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout,
                    std::size_t from = 0) const;

    // The options every mosquitto_pub/mosquitto_sub needs to reach this broker
    // as `user`. The TLS chain is checked, the host name is not, so the
    // helpers work against a mismatching certificate too.
    std::vector<std::string> clientArgs(const std::string& user, const std::string& password);
    std::vector<std::string> watcherArgs() { return clientArgs(kWatcher, m_watcherPassword); }

    // Publishes as the watcher with mosquitto_pub and waits until it is done.
    // The payload goes through a file, so any bytes and the empty payload work.
    void publish(const std::string& topic, const std::string& payload, bool retain = false,
                 int qos = 1) {
        publishAs(kWatcher, m_watcherPassword, topic, payload, retain, qos);
    }
    void publishAs(const std::string& user, const std::string& password, const std::string& topic,
                   const std::string& payload, bool retain = false, int qos = 1);

private:
    void makeAccounts();
    void makeCertificates();
    void writeConfig();
    // "" once the broker listens, or why it did not start.
    std::string tryStart();

    BrokerOptions m_options;
    std::filesystem::path m_dir;
    std::string m_watcherPassword;
    broker_detail::PortReservation m_reservation;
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
    Subscription(MosquittoBroker& broker, std::vector<std::string> filters, int qos = 1);
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { stop(); }

    void stop() { m_child.stop(); }
    pid_t pid() const { return m_child.pid(); }
    const std::string& clientId() const { return m_clientId; }

    // Every message received so far, in order, without the probes.
    std::vector<MqttMessage> messages() const;
    // Polls until `done` holds for the messages so far; false after `timeout`.
    bool waitFor(const std::function<bool(const std::vector<MqttMessage>&)>& done,
                 std::chrono::milliseconds timeout);
    // The first message on `topic` (from the `skip`-th on); throws with what
    // did arrive after `timeout`.
    MqttMessage waitForTopic(const std::string& topic, std::chrono::milliseconds timeout,
                             std::size_t skip = 0);
    // Publishes a probe and waits for it: everything the broker delivered to
    // this subscription before, stored messages included, has then arrived.
    void sync(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // One line per message, for assertion messages.
    std::string describe() const;

private:
    // The subscription may not be in place yet when a probe goes out, and a
    // lost probe is not redelivered: repeat it until one comes back.
    void ready();
    bool waitForProbe(const std::string& token, std::chrono::milliseconds timeout);
    void checkAlive();
    std::string state() const;
    static std::string tail(const std::string& text) {
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }
    std::vector<MqttMessage> parse() const;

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
