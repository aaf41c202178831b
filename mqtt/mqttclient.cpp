#include "mqttclient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QFile>
#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "mqttlink.h"

namespace {

constexpr int kQos = 1;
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
