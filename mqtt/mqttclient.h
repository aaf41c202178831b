#pragma once

// One connection to an MQTT broker through libmosquitto, run by the Qt event
// loop: a QSocketNotifier on its socket and a timer for its keep-alive, no
// thread of its own, so the rotation and the bus never wait for the broker.
// A connection lost or refused is tried again after 1 s, doubling to 60 s.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>

#include "connectionsettings.h"

struct gaicb;
struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

class MqttClient : public QObject {
    Q_OBJECT

public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 60000;

    // The will is published by the broker, retained, when the connection
    // drops without a goodbye.
    MqttClient(MqttConnectionSettings settings, QString willTopic, QByteArray willPayload,
               QObject* parent = nullptr);
    ~MqttClient() override;

    // Starts connecting; "" or why the settings cannot be used at all.
    QString start();
    // Publishes `topic`, `payload` retained, waits a moment for it and every
    // message before it to reach the broker, then says goodbye: the will is
    // not sent. Blocks for at most `timeoutMs`; for a clean exit.
    void finish(const QString& topic, const QByteArray& payload, int timeoutMs = 1000);

    // Queued for the broker at QoS 1; false when there is no connection now
    // (whatever needs to be there is published again on reconnecting).
    bool publish(const QString& topic, const QByteArray& payload, bool retain);
    bool subscribe(const QString& pattern);

    bool isConnected() const { return m_connected; }
    // "connecting", "connected" or "failed: <reason>".
    QString status() const { return m_status; }
    // The wait before the next attempt, for tests.
    int retryMs() const { return m_retryMs; }
    QTimer& retryTimer() { return m_retry; }

signals:
    void connected();
    void message(const QString& topic, const QByteArray& payload, bool retained);
    // A line for the service's log, without the secret.
    void logLine(const QString& line);
    void statusChanged(const QString& status);

private:
    static void onConnect(mosquitto*, void* self, int rc, int flags, const mqtt5__property*);
    static void onDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mqtt5__property*);
    static void onPublish(mosquitto*, void* self, int mid, int reason, const mqtt5__property*);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                            const mqtt5__property*);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    void connectNow();
    // A host name is looked up in the background first: a resolver that
    // takes seconds (a broker that is away, mDNS) must not hold the rotation.
    // The library then resolves it again, from a resolver that just answered.
    void resolveThenConnect();
    void resolved();
    void connectResolved();
    // After any call into the library: the socket may be new, gone, or have
    // something to write.
    void watchSocket();
    void readReady();
    void writeReady();
    void housekeeping();
    // The library's result of a loop call; anything but success drops the connection.
    void check(int rc);
    void lost(const QString& reason);
    void setStatus(const QString& status);
    QString describe(int rc) const;

    MqttConnectionSettings m_settings;
    QString m_willTopic;
    QByteArray m_willPayload;
    mosquitto* m_mosq = nullptr;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    int m_socket = -1;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_resolving;
    gaicb* m_lookup = nullptr;
    QString m_address;  // the broker's address as looked up, when the name is not needed
    int m_retryMs = kFirstRetryMs;
    bool m_connected = false;
    bool m_finishing = false;
    QString m_status = QStringLiteral("connecting");
    QString m_lastReason;              // logged once, not at every attempt
    QString m_lastLibraryError;        // the library's own words for a TLS failure
    std::map<int, QString> m_pending;  // message id to topic, until the broker answers
};
