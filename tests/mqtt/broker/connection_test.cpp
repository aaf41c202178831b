// Staying connected, and saying why not: a broker that goes away and comes
// back, a refused login, TLS with the right and the wrong certificate, and
// an access list that refuses some of the bridge's messages.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "brokerfixture.h"

namespace brokertest {
namespace {

class BrokerConnection : public BridgeFixture {};

const QString kStatusLine = QStringLiteral("mqtt: no connection to 127.0.0.1:%1: ");

// 0 when a program may bind loopback's `port` as a broker does, else why not.
int bindError(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const int error =
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TEST_F(BrokerConnection, ABrokerRestartIsMetByReconnectingAndPublishingAgain) {
    connectBridge();
    support::Subscription& watch = subscribe({"homeassistant/+/+/+/config", topicOf("#")});
    publish(QStringLiteral("A5/set"), "ON");
    ASSERT_TRUE(waitFor(watch, [](const Messages& all) {
        return !on(all, topicOf(QStringLiteral("A5/state"))).empty();
    }));
    const std::size_t before = watch.messages().size();
    statuses.clear();

    broker->restart();
    ASSERT_TRUE(waitFor(watch, [&](const Messages& all) {
        const Republished r = republished(all, before);
        return r.configs == 11 && r.online && r.rotation && r.lamp;
    })) << watch.describe();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.first().startsWith(QStringLiteral("failed: ")))
        << statuses.join(u'|').toStdString();
    EXPECT_EQ(statuses.last(), "connected") << statuses.join(u'|').toStdString();
    EXPECT_EQ(property("Mqtt").toString(), "connected");
    // The lamp's state is what it was told before.
    const Messages lamp = on(watch.messages(), topicOf(QStringLiteral("A5/state")));
    EXPECT_EQ(jsonObject(lamp.back().payload), jsonObject(R"({"state":"ON","brightness":255})"));
}

TEST_F(BrokerConnection, WhileTheBrokerIsAwayTheBusSaysWhyAndAttemptsBackOff) {
    connectBridge();
    EXPECT_EQ(property("Mqtt").toString(), "connected");
    const MqttClient& mqtt = bridge->client();

    broker->stop();
    // Its port stays its own while it is away: no other program, another
    // test's broker among them, is given it, so the bridge reaches no other.
    EXPECT_EQ(bindError(broker->port()), EADDRINUSE);
    ASSERT_TRUE(waitUntil([&] { return mqtt.retryMs() > 0; })) << logText.toStdString();
    EXPECT_EQ(mqtt.retryMs(), 1000);
    const QString failed = property("Mqtt").toString();
    EXPECT_TRUE(failed.startsWith(QStringLiteral("failed: "))) << failed.toStdString();
    // Refused again: the wait doubles, and the same reason is not logged again.
    ASSERT_TRUE(waitUntil([&] { return mqtt.retryMs() == 2000; })) << logText.toStdString();
    ASSERT_TRUE(waitUntil([&] { return mqtt.retryMs() == 4000; })) << logText.toStdString();
    EXPECT_EQ(logLinesWith(kStatusLine.arg(broker->port())), 2) << logText.toStdString();

    broker->start();
    ASSERT_TRUE(waitUntil([&] { return service->busObject().mqtt() == "connected"; }, 20000))
        << logText.toStdString();
    EXPECT_EQ(property("Mqtt").toString(), "connected");
    EXPECT_EQ(logLinesWith(QStringLiteral("mqtt: connected to 127.0.0.1:%1").arg(broker->port())),
              2)
        << logText.toStdString();
}

TEST_F(BrokerConnection, ARefusedLoginIsLoggedWithoutTheSecretAndTriedAgain) {
    const QString secret = QStringLiteral("not-the-password-31415");
    BridgeConfig c = bridgeConfig();
    c.password = secret;
    startBridge(c);
    ASSERT_TRUE(waitForLog(QStringLiteral("the broker refused the login")))
        << logText.toStdString();
    // A second attempt, refused alike: logged once.
    ASSERT_TRUE(waitUntil([&] { return bridge->client().retryMs() >= 4000; }))
        << logText.toStdString();
    EXPECT_EQ(logLinesWith(kStatusLine.arg(broker->port()) +
                           QStringLiteral("the broker refused the login")),
              1)
        << logText.toStdString();
    EXPECT_FALSE(bridge->client().isConnected());
    const QString status = property("Mqtt").toString();
    EXPECT_TRUE(status.startsWith(QStringLiteral("failed: the broker refused the login")))
        << status.toStdString();
    EXPECT_FALSE(logText.contains(secret));
    EXPECT_FALSE(status.contains(secret));
    // The rotation goes on regardless.
    EXPECT_EQ(rotationCall(QStringLiteral("Start")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(rotation().stateName(), "running");
}

class TlsBroker : public BridgeFixture {
protected:
    BridgeConfig tlsConfig() {
        BridgeConfig c = bridgeConfig();
        c.tls = true;
        c.caFile = QString::fromStdString(broker->caFile().string());
        return c;
    }
};

class BrokerTlsForAnotherName : public TlsBroker {
protected:
    support::BrokerOptions brokerOptions() const override {
        support::BrokerOptions options;
        options.tls = true;
        options.subjectAltName = "DNS:elsewhere.invalid";
        return options;
    }
};

TEST_F(BrokerTlsForAnotherName, IsLoggedAndTriedAgain) {
    startBridge(tlsConfig());
    ASSERT_TRUE(waitForLog(kStatusLine.arg(broker->port()) + QStringLiteral("TLS failed")))
        << logText.toStdString();
    ASSERT_TRUE(waitUntil([&] { return bridge->client().retryMs() >= 4000; }))
        << logText.toStdString();
    EXPECT_EQ(logLinesWith(QStringLiteral("TLS failed")), 1) << logText.toStdString();
    // OpenSSL's own words do not say which check failed: the line names both.
    EXPECT_EQ(logLinesWith(QStringLiteral("certificate verify failed (the broker's certificate "
                                          "is not from the CA of %1, or is not made out to "
                                          "127.0.0.1)")
                               .arg(QString::fromStdString(broker->caFile().string()))),
              1)
        << logText.toStdString();
    EXPECT_FALSE(bridge->client().isConnected());
    EXPECT_TRUE(property("Mqtt").toString().startsWith(QStringLiteral("failed: TLS failed")))
        << property("Mqtt").toString().toStdString();
}

class BrokerTlsForThisHost : public TlsBroker {
protected:
    support::BrokerOptions brokerOptions() const override {
        support::BrokerOptions options;
        options.tls = true;
        return options;
    }
};

TEST_F(BrokerTlsForThisHost, ConnectsAndPublishes) {
    connectBridge(tlsConfig());
    EXPECT_EQ(
        logLinesWith(QStringLiteral("mqtt: connected to 127.0.0.1:%1 (TLS)").arg(broker->port())),
        1)
        << logText.toStdString();
    support::Subscription& lamp = subscribe({topicOf(QStringLiteral("A5/state"))});
    publish(QStringLiteral("A5/set"), "ON");
    EXPECT_TRUE(waitFor(lamp, [](const Messages& all) { return !all.empty(); }));
    EXPECT_EQ(commands(), std::vector<std::string>{"On 5"});
}

// A TCP relay to the broker whose connects complete late. Its listen queue
// (backlog 0) is held full by a connection it does not accept at first, so
// the kernel drops a client's SYN and the client's connect stays in progress
// until the SYN is sent again, about a second later. After `hold` it accepts
// and passes every connection's bytes through both ways.
class SlowConnectRelay {
public:
    SlowConnectRelay(int brokerPort, std::chrono::milliseconds hold) : m_brokerPort(brokerPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::system_error(errno, std::generic_category(), "relay listener");
        m_port = ntohs(address.sin_port);
        // Completes at once, and fills the queue.
        m_filler = connectTo(m_port);
        if (m_filler < 0) throw std::system_error(errno, std::generic_category(), "relay connect");
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        m_thread = std::thread([this, hold] { run(hold); });
    }
    SlowConnectRelay(const SlowConnectRelay&) = delete;
    SlowConnectRelay& operator=(const SlowConnectRelay&) = delete;
    ~SlowConnectRelay() {
        (void)!::write(m_stop[1], "x", 1);
        m_thread.join();
        for (const int fd : {m_listener, m_filler, m_stop[0], m_stop[1]}) ::close(fd);
    }

    int port() const { return m_port; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }
    // A connected socket, or -1.
    static int connectTo(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        if (fd >= 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run(std::chrono::milliseconds hold) {
        pollfd stop{m_stop[0], POLLIN, 0};
        if (::poll(&stop, 1, static_cast<int>(hold.count())) > 0) return;
        ::close(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));  // the filler
        std::vector<std::pair<int, int>> pairs;                          // client, broker
        for (;;) {
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const auto& [client, broker] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({broker, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds[0].revents) break;
            std::vector<std::pair<int, int>> open;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const auto [client, broker] = pairs[i];
                if (pass(fds[2 + 2 * i], broker) && pass(fds[3 + 2 * i], client)) {
                    open.push_back(pairs[i]);
                } else {
                    ::close(client);
                    ::close(broker);
                }
            }
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int broker = client < 0 ? -1 : connectTo(m_brokerPort);
                if (broker >= 0) {
                    open.emplace_back(client, broker);
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            pairs = std::move(open);
        }
        for (const auto& [client, broker] : pairs) {
            ::close(client);
            ::close(broker);
        }
    }

    // False once the side that was read from has closed.
    static bool pass(const pollfd& from, int to) {
        if (!from.revents) return true;
        char buffer[16384];
        const ssize_t n = ::read(from.fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t m = ::write(to, buffer + sent, static_cast<std::size_t>(n - sent));
            if (m <= 0) return false;
            sent += m;
        }
        return true;
    }

    int m_brokerPort;
    int m_port = 0;
    int m_listener = -1;
    int m_filler = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

class BrokerTlsThroughASlowConnect : public BrokerTlsForThisHost {
protected:
    void TearDown() override {
        BrokerTlsForThisHost::TearDown();
        relay.reset();
    }
    std::unique_ptr<SlowConnectRelay> relay;
};

// The TLS handshake starts while the TCP connect is still under way and
// must go on once it completes.
TEST_F(BrokerTlsThroughASlowConnect, ConnectsOnceTheTcpConnectCompletes) {
    relay = std::make_unique<SlowConnectRelay>(broker->port(), std::chrono::milliseconds(500));
    BridgeConfig c = tlsConfig();
    c.port = relay->port();
    startBridge(c);
    EXPECT_TRUE(waitForLog(
        QStringLiteral("mqtt: connected to 127.0.0.1:%1 (TLS)").arg(relay->port()), 15000))
        << logText.toStdString();
}

class BrokerDeniedTopics : public BridgeFixture {
protected:
    support::BrokerOptions brokerOptions() const override {
        support::BrokerOptions options;
        options.deniedTopics = {topicOf(QStringLiteral("status")),
                                topicOf(QStringLiteral("A5/state"))};
        return options;
    }
};

TEST_F(BrokerDeniedTopics, ARefusalIsLoggedAndTheOtherMessagesArrive) {
    support::Subscription& watch = subscribe({"homeassistant/#", topicOf("#")});
    connectBridge();
    EXPECT_TRUE(waitForLog(QStringLiteral("mqtt: the broker refused the message to %1 (")
                               .arg(kTopic + QStringLiteral("/status"))))
        << logText.toStdString();
    EXPECT_TRUE(waitFor(watch, [](const Messages& all) {
        return republished(all, 0).configs == 11;
    })) << watch.describe();

    publish(QStringLiteral("A5/set"), "ON");
    publish(QStringLiteral("A7/set"), "ON");
    EXPECT_TRUE(waitFor(watch, [](const Messages& all) {
        return !on(all, topicOf(QStringLiteral("A7/state"))).empty();
    })) << watch.describe();
    EXPECT_TRUE(waitForLog(QStringLiteral("mqtt: the broker refused the message to %1 (")
                               .arg(kTopic + QStringLiteral("/A5/state"))))
        << logText.toStdString();
    EXPECT_EQ(commands(), (std::vector<std::string>{"On 5", "On 7"}));

    const Messages all = watch.messages();
    EXPECT_TRUE(on(all, topicOf(QStringLiteral("status"))).empty());
    EXPECT_TRUE(on(all, topicOf(QStringLiteral("A5/state"))).empty());
    EXPECT_TRUE(bridge->client().isConnected());
    EXPECT_FALSE(logText.contains(QStringLiteral("no connection"))) << logText.toStdString();
    EXPECT_EQ(property("Mqtt").toString(), "connected");
}

}  // namespace
}  // namespace brokertest
