#pragma once

// rotavued's MQTT bridge in this process, against a real mosquitto broker of
// the test's own, with the rotation on the recording port and a private
// session bus (BusFixture). The broker's clients run as separate programs;
// every wait here keeps the Qt event loop turning, since the bridge lives on
// it: Subscription's own waits would hold the bridge still.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "busfixture.h"
#include "mosquittobroker.h"
#include "mqttbridge.h"

namespace brokertest {

using Messages = std::vector<support::MqttMessage>;

// The client id has a dot, which discovery topics do not allow.
inline const QString kClientId = QStringLiteral("rotavued.test");
inline const QString kNode = QStringLiteral("rotavued_test");
inline const QString kTopic = QStringLiteral("rotavue/test");

inline std::string topicOf(const QString& suffix) { return (kTopic + u'/' + suffix).toStdString(); }

inline QJsonObject jsonObject(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// The messages on `topic`, in order.
inline Messages on(const Messages& all, const std::string& topic) {
    Messages found;
    for (const support::MqttMessage& message : all)
        if (message.topic == topic) found.push_back(message);
    return found;
}

// What the bridge published for the hub from message `from` on: the configs,
// its status online, the rotation's state and lamp A5's state (it publishes
// them all again when the broker or Home Assistant comes back).
struct Republished {
    std::size_t configs = 0;
    bool online = false;
    bool rotation = false;
    bool lamp = false;
};
inline Republished republished(const Messages& all, std::size_t from = 0) {
    Republished r;
    for (std::size_t i = from; i < all.size(); ++i) {
        const support::MqttMessage& message = all[i];
        if (message.topic.rfind("homeassistant/", 0) == 0 && !message.payload.empty()) ++r.configs;
        if (message.topic == topicOf(QStringLiteral("status")) && message.payload == "online")
            r.online = true;
        if (message.topic == topicOf(QStringLiteral("rotation/state"))) r.rotation = true;
        if (message.topic == topicOf(QStringLiteral("A5/state"))) r.lamp = true;
    }
    return r;
}

class BridgeFixture : public BusFixture {
protected:
    // The broker each test starts; a fixture for TLS or an access list says otherwise.
    virtual support::BrokerOptions brokerOptions() const { return {}; }

    void SetUp() override {
        BusFixture::SetUp();
        if (HasFatalFailure()) return;
        // The bridge's tests wait in real time, as a broker's client does:
        // the rotation's half second between an Off and an On rings by itself.
        // No camera's seconds end unasked during a test.
        serviceClock = &QtAlarmClock::instance();
        ServiceConfig c = config();
        c.intervalMs = 60000;
        makeService(c);
        if (HasFatalFailure()) return;
        broker = std::make_unique<support::MosquittoBroker>(brokerOptions());
        broker->start();
    }

    void TearDown() override {
        if (HasFailure()) std::cerr << "service log:\n" << logText.toStdString();
        // The bridge holds the service, and the broker's clients the broker.
        bridge.reset();
        subscriptions.clear();
        BusFixture::TearDown();
        broker.reset();
    }

    // rotavued.conf as the tests' service would have it: a lamp and an appliance.
    BridgeConfig bridgeConfig() {
        BridgeConfig c;
        c.host = QString::fromStdString(broker->host());
        c.port = broker->port();
        c.username = QLatin1String(support::MosquittoBroker::kUser);
        c.password = QString::fromStdString(broker->password());
        c.clientId = kClientId;
        c.topic = kTopic;
        c.units = {BridgeUnit{QStringLiteral("A"), 5, true, QStringLiteral("Hall lamp")},
                   BridgeUnit{QStringLiteral("A"), 7, false, QStringLiteral("Fan")}};
        c.file = QStringLiteral("/etc/xdg/rotavue/rotavued.conf");
        return c;
    }

    // Starts the bridge as rotavued does, its status on the bus.
    void startBridge(const BridgeConfig& c) {
        bridge = std::make_unique<MqttBridge>(c, service->rotation(), *service, log);
        bridge->setRepublishDelay(10, 20);
        QObject::connect(bridge.get(), &MqttBridge::statusChanged, &service->busObject(),
                         &RotationBusObject::setMqtt);
        QObject::connect(bridge.get(), &MqttBridge::statusChanged,
                         [this](const QString& status) { statuses.append(status); });
        if (beforeStart) beforeStart(*bridge);
        ASSERT_EQ(bridge->start().toStdString(), "");
        service->busObject().setMqtt(bridge->status());
    }
    void startBridge() { startBridge(bridgeConfig()); }

    // Starts the bridge and waits until it has subscribed and published
    // everything it publishes at the start.
    void connectBridge(const BridgeConfig& c) {
        support::Subscription settled(*broker, {topicOf(QStringLiteral("rotation/state"))});
        startBridge(c);
        ASSERT_TRUE(waitUntil([&] { return bridge->client().isConnected(); }))
            << logText.toStdString();
        // The rotation's state goes out after the status and the configs.
        ASSERT_TRUE(waitFor(settled, [](const Messages& all) { return !all.empty(); }))
            << logText.toStdString();
    }
    void connectBridge() { connectBridge(bridgeConfig()); }

    support::Subscription& subscribe(std::vector<std::string> filters) {
        subscriptions.push_back(
            std::make_unique<support::Subscription>(*broker, std::move(filters)));
        return *subscriptions.back();
    }

    // Waits with the event loop turning, so the bridge goes on meanwhile.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        return QTest::qWaitFor(done, timeoutMs);
    }
    static bool waitFor(support::Subscription& subscription,
                        const std::function<bool(const Messages&)>& done, int timeoutMs = 10000) {
        return waitUntil([&] { return done(subscription.messages()); }, timeoutMs);
    }
    // The last message on `topic` once `done` holds for it.
    static std::optional<support::MqttMessage> waitForLast(
        support::Subscription& subscription, const std::string& topic,
        const std::function<bool(const support::MqttMessage&)>& done, int timeoutMs = 10000) {
        std::optional<support::MqttMessage> last;
        waitFor(
            subscription,
            [&](const Messages& all) {
                const Messages found = on(all, topic);
                if (found.empty() || !done(found.back())) return false;
                last = found.back();
                return true;
            },
            timeoutMs);
        return last;
    }
    // Publishes as Home Assistant would, and lets the bridge read it.
    void publish(const QString& suffix, const std::string& payload, bool retain = false) {
        broker->publish(topicOf(suffix), payload, retain);
    }

    bool waitForLog(const QString& text, int timeoutMs = 10000) {
        return waitUntil([&] { return logText.contains(text); }, timeoutMs);
    }
    QStringList logLines() const { return logText.split(u'\n', Qt::SkipEmptyParts); }
    int logLinesWith(const QString& text) const {
        return static_cast<int>(logLines().filter(text).size());
    }

    std::unique_ptr<support::MosquittoBroker> broker;
    std::unique_ptr<MqttBridge> bridge;
    // What a test gives the bridge before it starts (the video, say).
    std::function<void(MqttBridge&)> beforeStart;
    std::vector<std::unique_ptr<support::Subscription>> subscriptions;
    QStringList statuses;
};

}  // namespace brokertest
