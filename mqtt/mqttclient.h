#pragma once

// One connection to an MQTT broker through libmosquitto, on a network thread
// of its own: the broker's name is looked up, the connection made (TLS
// included) and the socket served there, so the rotation, the bus and the
// signals on the main thread never wait for the broker or the resolver. The
// library's callbacks only hand their data over to the main thread. A
// connection lost or refused is tried again after 1 s, doubling to 60 s.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

#include "connectionsettings.h"

class MqttClient : public QObject {
    Q_OBJECT

public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 60000;

    // The will is published by the broker, retained, when the connection
    // drops without a goodbye.
    MqttClient(MqttConnectionSettings settings, QString willTopic, QByteArray willPayload,
               QObject* parent = nullptr);
    // Ends the network thread; one stuck in a lookup or a connect is left
    // to end by itself, with nothing of this object left to touch.
    ~MqttClient() override;

    // Starts connecting; "" or why the settings cannot be used at all.
    QString start();
    // Publishes `topic`, `payload` retained, waits for it and every message
    // before it to reach the broker, then says goodbye: the will is not sent.
    // Blocks for at most `timeoutMs`; for a clean exit.
    void finish(const QString& topic, const QByteArray& payload, int timeoutMs = 1000);

    // Queued for the broker at QoS 1; false when there is no connection now
    // (whatever needs to be there is published again on reconnecting).
    bool publish(const QString& topic, const QByteArray& payload, bool retain);
    bool subscribe(const QString& pattern);

    bool isConnected() const { return m_connected; }
    // "connecting", "connected" or "failed: <reason>".
    QString status() const { return m_status; }
    // After a loss, the wait before the next attempt; 0 while connected.
    int retryMs() const { return m_retryMs; }

    struct Link;  // what the network thread shares with this object

signals:
    void connected();
    void message(const QString& topic, const QByteArray& payload, bool retained);
    // A line for the service's log, without the secret.
    void logLine(const QString& line);
    void statusChanged(const QString& status);

private:
    void heardConnected();
    void heardLost(const QString& reason, int retryMs);
    void heardPublished(int id, int reason);
    void heardSubscribed(int id, int granted);
    void setStatus(const QString& status);

    MqttConnectionSettings m_settings;
    QString m_willTopic;
    QByteArray m_willPayload;
    std::shared_ptr<Link> m_link;
    bool m_connected = false;
    int m_retryMs = 0;
    QString m_status = QStringLiteral("connecting");
    QString m_lastReason;              // logged once, not at every attempt
    std::map<int, QString> m_pending;  // message id to topic, until the broker answers
};
