#include "mqttclient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>

#include <QFile>
#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr int kKeepAliveSeconds = 60;
constexpr int kQos = 1;
// How long the network thread waits on a silent socket before it looks
// whether it is to stop.
constexpr int kLoopMs = 200;
constexpr auto kGoodbyeTime = std::chrono::seconds(1);

void initLibrary() {
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

// A key with a passphrase is refused rather than prompted for: a service has
// no terminal to ask at.
int noPassphrase(char*, int, int, void*) { return 0; }

QByteArray utf8(const QString& text) { return text.toUtf8(); }
const char* orNull(const QByteArray& text) { return text.isEmpty() ? nullptr : text.constData(); }

}  // namespace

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
    const QByteArray host = utf8(link->settings.host);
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

MqttClient::MqttClient(MqttConnectionSettings settings, QString willTopic, QByteArray willPayload,
                       QObject* parent)
    : QObject(parent),
      m_settings(std::move(settings)),
      m_willTopic(std::move(willTopic)),
      m_willPayload(std::move(willPayload)) {
    initLibrary();
}

MqttClient::~MqttClient() {
    if (!m_link) return;
    std::unique_lock lock(m_link->mutex);
    m_link->owner = nullptr;
    m_link->stopping = true;
    m_link->wake.notify_all();
    lock.unlock();
    mosquitto_disconnect(m_link->mosq);
    lock.lock();
    m_link->wake.wait_for(lock, kGoodbyeTime, [this] { return m_link->ended; });
}

QString MqttClient::start() {
    auto link = std::make_shared<Link>();
    link->settings = m_settings;
    const QByteArray id = utf8(m_settings.clientId);
    errno = 0;
    link->mosq = mosquitto_new(id.constData(), true, link.get());
    // It refuses a client id without setting errno: an old one would name another failure.
    if (!link->mosq) {
        return QStringLiteral("cannot make an MQTT client: %1")
            .arg(errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                            : QStringLiteral("client_id %1 refused").arg(m_settings.clientId));
    }
    mosquitto* const mosq = link->mosq;
    // The library's own locking: this thread publishes while the network
    // thread serves the socket.
    mosquitto_threaded_set(mosq, true);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(mosq, &Link::onConnect);
    mosquitto_message_v5_callback_set(mosq, &Link::onMessage);
    mosquitto_publish_v5_callback_set(mosq, &Link::onPublish);
    mosquitto_subscribe_v5_callback_set(mosq, &Link::onSubscribe);
    mosquitto_log_callback_set(mosq, &Link::onLog);

    int rc = MOSQ_ERR_SUCCESS;
    if (!m_settings.username.isEmpty()) {
        const QByteArray user = utf8(m_settings.username);
        const QByteArray password = utf8(m_settings.password);
        rc = mosquitto_username_pw_set(mosq, user.constData(), orNull(password));
    }
    if (rc == MOSQ_ERR_SUCCESS && !m_willTopic.isEmpty()) {
        const QByteArray topic = utf8(m_willTopic);
        rc = mosquitto_will_set(mosq, topic.constData(), static_cast<int>(m_willPayload.size()),
                                m_willPayload.constData(), kQos, true);
    }
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls) {
        const QByteArray ca = QFile::encodeName(m_settings.caFile);
        const QByteArray cert = QFile::encodeName(m_settings.certFile);
        const QByteArray key = QFile::encodeName(m_settings.keyFile);
        if (ca.isEmpty()) mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        rc = mosquitto_tls_set(mosq, orNull(ca), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                               orNull(cert), orNull(key), &noPassphrase);
    }
    if (rc != MOSQ_ERR_SUCCESS) return link->describe(rc);
    link->owner = this;
    m_link = link;
    std::thread(&Link::run, std::move(link)).detach();
    return {};
}

void MqttClient::setStatus(const QString& status) {
    if (status == m_status) return;
    m_status = status;
    emit statusChanged(status);
}

void MqttClient::heardConnected() {
    m_connected = true;
    m_retryMs = 0;
    m_lastReason.clear();
    emit logLine(QStringLiteral("mqtt: connected to %1:%2%3")
                     .arg(m_settings.host)
                     .arg(m_settings.port)
                     .arg(m_settings.tls ? QStringLiteral(" (TLS)") : QString()));
    setStatus(QStringLiteral("connected"));
    emit connected();
}

void MqttClient::heardLost(const QString& reason, int retryMs) {
    const bool was = m_connected;
    m_connected = false;
    m_pending.clear();
    m_retryMs = retryMs;
    if (reason != m_lastReason || was) {
        m_lastReason = reason;
        emit logLine(QStringLiteral("mqtt: no connection to %1:%2: %3; trying again")
                         .arg(m_settings.host)
                         .arg(m_settings.port)
                         .arg(reason));
    }
    setStatus(QStringLiteral("failed: ") + reason);
}

void MqttClient::heardPublished(int id, int reason) {
    const QString topic = m_pending[id];
    m_pending.erase(id);
    // The broker answers a message it would not take (its access list, say)
    // with a reason code; nothing else tells.
    if (reason >= 128) {
        emit logLine(QStringLiteral("mqtt: the broker refused the message to %1 (%2)")
                         .arg(topic, QString::fromUtf8(mosquitto_reason_string(reason))));
    }
}

void MqttClient::heardSubscribed(int id, int granted) {
    const QString pattern = m_pending[id];
    m_pending.erase(id);
    if (granted >= 128) {
        emit logLine(QStringLiteral("mqtt: the broker refused the subscription to %1 (%2)")
                         .arg(pattern, QString::fromUtf8(mosquitto_reason_string(granted))));
    }
}

bool MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain) {
    if (!m_connected) return false;
    {
        const std::lock_guard lock(m_link->mutex);
        ++m_link->unanswered;
    }
    int id = 0;
    const QByteArray name = utf8(topic);
    const int rc =
        mosquitto_publish_v5(m_link->mosq, &id, name.constData(), static_cast<int>(payload.size()),
                             payload.constData(), kQos, retain, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        {
            const std::lock_guard lock(m_link->mutex);
            --m_link->unanswered;
        }
        emit logLine(QStringLiteral("mqtt: cannot publish %1: %2")
                         .arg(topic, QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }
    m_pending[id] = topic;
    return true;
}

bool MqttClient::subscribe(const QString& pattern) {
    if (!m_connected) return false;
    int id = 0;
    const QByteArray name = utf8(pattern);
    const int rc = mosquitto_subscribe_v5(m_link->mosq, &id, name.constData(), kQos, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        emit logLine(QStringLiteral("mqtt: cannot subscribe to %1: %2")
                         .arg(pattern, QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }
    m_pending[id] = pattern;
    return true;
}

void MqttClient::finish(const QString& topic, const QByteArray& payload, int timeoutMs) {
    if (!m_link) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (m_connected) {
        publish(topic, payload, true);
        // A goodbye: the broker drops the will. It waits for the broker's
        // answers to everything sent, the message above the last: the
        // library closes the socket once the goodbye is out, and a broker
        // that finds it closed with answers unread may drop what it has not
        // read yet, the goodbye with it, and send the will after all.
        std::unique_lock lock(m_link->mutex);
        m_link->wake.wait_until(lock, deadline, [this] { return m_link->unanswered <= 0; });
    }
    {
        const std::lock_guard lock(m_link->mutex);
        m_link->owner = nullptr;
        m_link->stopping = true;
        m_link->wake.notify_all();
    }
    // A broker too slow to answer still hears the goodbye.
    mosquitto_disconnect(m_link->mosq);
    m_connected = false;
    // A thread that hangs in a lookup or a connect is left to end by
    // itself: the program is ending anyway.
    std::unique_lock lock(m_link->mutex);
    m_link->wake.wait_until(lock, deadline, [this] { return m_link->ended; });
}
