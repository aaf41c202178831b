// Staying connected, and saying why not: a broker that goes away and comes
// back, a refused login, TLS with the right and the wrong certificate, and
// an access list that refuses some of the bridge's messages.

#include "brokerfixture.h"

namespace brokertest {
namespace {

class BrokerConnection : public BridgeFixture {};

const QString kStatusLine = QStringLiteral("mqtt: no connection to 127.0.0.1:%1: ");

// What a restarted broker gets from the bridge: it kept nothing itself.
struct Republished {
    std::size_t configs = 0;
    bool online = false;
    bool rotation = false;
    bool lamp = false;
};
Republished republished(const Messages& all, std::size_t from) {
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
        return r.configs == 9 && r.online && r.rotation && r.lamp;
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
    QTimer& retry = bridge->client().retryTimer();

    broker->stop();
    ASSERT_TRUE(waitUntil([&] { return retry.isActive(); })) << logText.toStdString();
    EXPECT_EQ(retry.interval(), 1000);
    const QString failed = property("Mqtt").toString();
    EXPECT_TRUE(failed.startsWith(QStringLiteral("failed: "))) << failed.toStdString();
    // Refused again: the wait doubles, and the same reason is not logged again.
    ASSERT_TRUE(waitUntil([&] { return retry.isActive() && retry.interval() == 2000; }))
        << logText.toStdString();
    ASSERT_TRUE(waitUntil([&] { return retry.isActive() && retry.interval() == 4000; }))
        << logText.toStdString();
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
    EXPECT_TRUE(bridge->client().retryTimer().isActive());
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
        return republished(all, 0).configs == 9;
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
