#pragma once

// The network thread of an MQTT connection (mqttclient.h): what it shares
// with the client, and the library's callbacks, which only hand their data
// over to the client's thread.

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QMetaObject>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "connectionsettings.h"
#include "mqttclient.h"

// Shared by the client and its network thread. The thread keeps it alive
// for as long as it runs; the last of the two to let go destroys the
// library's object.
struct MqttClient::Link {
    mosquitto* mosq = nullptr;
    MqttConnectionSettings settings;

    std::mutex mutex;
    std::condition_variable wake;
    MqttClient* owner = nullptr;  // none once the client is gone
    bool stopping = false;
    bool ended = false;  // the thread has returned
    int unanswered = 0;  // messages the broker has not acknowledged yet

    // The network thread's own.
    QString libraryError;  // the library's words for a failed TLS handshake
    QString refusal;       // the broker's answer to this attempt's CONNECT
    bool wasConnected = false;

    ~Link() {
        if (mosq) mosquitto_destroy(mosq);
    }

    // Hands `call` to the client on its thread, if there still is a client.
    template <typename Call>
    void post(Call call) {
        const std::lock_guard lock(mutex);
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner, [client = owner, call = std::move(call)] { call(client); },
            Qt::QueuedConnection);
    }
    bool shouldStop() {
        const std::lock_guard lock(mutex);
        return stopping;
    }

    QString describe(int rc) const;
    static void run(std::shared_ptr<Link> link);

    // The library's callbacks, on the network thread: they only hand over.
    static void onConnect(mosquitto*, void* data, int rc, int, const mqtt5__property*);
    static void onMessage(mosquitto*, void* data, const mosquitto_message* message,
                          const mqtt5__property*);
    static void onPublish(mosquitto*, void* data, int id, int reason, const mqtt5__property*);
    static void onSubscribe(mosquitto*, void* data, int id, int count, const int* granted,
                            const mqtt5__property*);
    static void onLog(mosquitto*, void* data, int level, const char* text);
};
