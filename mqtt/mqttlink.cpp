#include "mqttlink.h"

#include <netdb.h>

#include <chrono>
#include <thread>

namespace {

constexpr int kKeepAliveSeconds = 60;
// How long the network thread waits on a silent socket before it looks
// whether it is to stop.
constexpr int kLoopMs = 200;

}  // namespace

QString MqttClient::Link::describe(int rc) const {
    if (!refusal.isEmpty()) return refusal;
    // A failed certificate check comes back as a TLS error or, from some
    // versions of the library and OpenSSL and depending on where the
    // handshake stood, as an errno (EPROTO) or a protocol error; what the
    // library logged during this attempt tells.
    if (settings.tls && !libraryError.isEmpty() &&
        (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_PROTOCOL))
        rc = MOSQ_ERR_TLS;
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return QString::fromLocal8Bit(std::strerror(errno));
        case MOSQ_ERR_EAI:
            // The library leaves getaddrinfo's code in errno.
            return QStringLiteral("cannot look up %1: %2").arg(settings.host, gai_strerror(errno));
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE: {
            if (libraryError.isEmpty()) return QStringLiteral("TLS failed");
            QString text = QStringLiteral("TLS failed: %1").arg(libraryError);
            // OpenSSL says no more; these are the two ways it happens.
            if (libraryError.contains(QLatin1String("certificate verify failed"))) {
                text += QStringLiteral(
                            " (the broker's certificate is not from %1, or is not "
                            "made out to %2)")
                            .arg(settings.caFile.isEmpty()
                                     ? QStringLiteral("a CA this system trusts")
                                     : QStringLiteral("the CA of ") + settings.caFile,
                                 settings.host);
            }
            return text;
        }
        case MOSQ_ERR_KEEPALIVE:
            return QStringLiteral("the broker stopped answering (no reply within the keep-alive)");
        case MOSQ_ERR_CONN_LOST:
        case MOSQ_ERR_NO_CONN:
            return QStringLiteral("the connection was closed");
        default: {
            // The library's sentences end in a full stop; ours go on after them.
            QString text = QString::fromUtf8(mosquitto_strerror(rc));
            if (text.endsWith(u'.')) text.chop(1);
            return text;
        }
    }
}

// The network thread: connect (looking the name up here), serve the socket
// until the connection ends, wait, and try again, until told to stop.
void MqttClient::Link::run(std::shared_ptr<Link> link) {
    int retryMs = kFirstRetryMs;
    const QByteArray host = link->settings.host.toUtf8();
    while (!link->shouldStop()) {
        link->refusal.clear();
        link->libraryError.clear();
        link->wasConnected = false;
        int rc = mosquitto_connect_bind_v5(link->mosq, host.constData(), link->settings.port,
                                           kKeepAliveSeconds, nullptr, nullptr);
        // Served until the connection ends; once stopping, until the goodbye
        // is out and the library has closed the socket.
        while (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(link->mosq, kLoopMs, 1);
        if (link->shouldStop()) break;
        const QString reason = link->describe(rc);
        // A connection that was up starts the back-off afresh.
        if (link->wasConnected) retryMs = kFirstRetryMs;
        link->post([reason, retryMs](MqttClient* client) { client->heardLost(reason, retryMs); });
        std::unique_lock lock(link->mutex);
        link->wake.wait_for(lock, std::chrono::milliseconds(retryMs),
                            [&] { return link->stopping; });
        retryMs = std::min(retryMs * 2, kLongestRetryMs);
    }
    const std::lock_guard lock(link->mutex);
    link->ended = true;
    link->wake.notify_all();
}

namespace {

MqttClient::Link& linkOf(void* data) { return *static_cast<MqttClient::Link*>(data); }

}  // namespace

void MqttClient::Link::onConnect(mosquitto*, void* data, int rc, int, const mqtt5__property*) {
    Link& link = linkOf(data);
    if (rc != 0) {
        const QString why = QString::fromUtf8(mosquitto_reason_string(rc));
        link.refusal = rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED
                           ? QStringLiteral("the broker refused the login (%1)").arg(why)
                           : QStringLiteral("the broker refused the connection (%1)").arg(why);
        return;
    }
    link.wasConnected = true;
    link.post([](MqttClient* client) { client->heardConnected(); });
}

void MqttClient::Link::onMessage(mosquitto*, void* data, const mosquitto_message* message,
                                 const mqtt5__property*) {
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    linkOf(data).post([topic, payload, retained](MqttClient* client) {
        emit client->message(topic, payload, retained);
    });
}

void MqttClient::Link::onPublish(mosquitto*, void* data, int id, int reason,
                                 const mqtt5__property*) {
    Link& link = linkOf(data);
    {
        const std::lock_guard lock(link.mutex);
        --link.unanswered;
        link.wake.notify_all();
    }
    link.post([id, reason](MqttClient* client) { client->heardPublished(id, reason); });
}

void MqttClient::Link::onSubscribe(mosquitto*, void* data, int id, int count, const int* granted,
                                   const mqtt5__property*) {
    int worst = 0;
    for (int i = 0; i < count; ++i) worst = std::max(worst, granted[i]);
    linkOf(data).post([id, worst](MqttClient* client) { client->heardSubscribed(id, worst); });
}

void MqttClient::Link::onLog(mosquitto*, void* data, int level, const char* text) {
    // Only errors: the library's words for a failed TLS handshake, which its
    // result codes do not carry. It never logs the password.
    if (!(level & MOSQ_LOG_ERR)) return;
    QString line = QString::fromUtf8(text);
    const qsizetype colon = line.lastIndexOf(QStringLiteral("::"));
    if (line.startsWith(QLatin1String("OpenSSL Error")) && colon >= 0) line = line.mid(colon + 2);
    linkOf(data).libraryError = line;
}
