#include "mqttclient.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kKeepAliveSeconds = 60;
constexpr int kQos = 1;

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
    m_misc.setInterval(1000);
    connect(&m_misc, &QTimer::timeout, this, &MqttClient::housekeeping);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::connectNow);
    m_resolving.setInterval(50);
    connect(&m_resolving, &QTimer::timeout, this, &MqttClient::resolved);
}

MqttClient::~MqttClient() {
    // A lookup still under way keeps its request: the resolver may write to
    // it until it gives up, so it is left behind rather than freed.
    if (m_lookup) {
        const int cancelled = gai_cancel(m_lookup);
        if (cancelled == EAI_CANCELED || cancelled == EAI_ALLDONE) {
            if (m_lookup->ar_result) freeaddrinfo(m_lookup->ar_result);
            delete[] m_lookup->ar_name;
            delete m_lookup;
        }
    }
    m_read.reset();
    m_write.reset();
    if (m_mosq) mosquitto_destroy(m_mosq);
}

QString MqttClient::start() {
    const QByteArray id = utf8(m_settings.clientId);
    m_mosq = mosquitto_new(id.constData(), true, this);
    if (!m_mosq) return QStringLiteral("cannot make an MQTT client: %1").arg(std::strerror(errno));
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosq, &MqttClient::onMessage);
    mosquitto_publish_v5_callback_set(m_mosq, &MqttClient::onPublish);
    mosquitto_subscribe_v5_callback_set(m_mosq, &MqttClient::onSubscribe);
    mosquitto_log_callback_set(m_mosq, &MqttClient::onLog);

    int rc = MOSQ_ERR_SUCCESS;
    if (!m_settings.username.isEmpty()) {
        const QByteArray user = utf8(m_settings.username);
        const QByteArray password = utf8(m_settings.password);
        rc = mosquitto_username_pw_set(m_mosq, user.constData(), orNull(password));
    }
    if (rc == MOSQ_ERR_SUCCESS && !m_willTopic.isEmpty()) {
        const QByteArray topic = utf8(m_willTopic);
        rc = mosquitto_will_set(m_mosq, topic.constData(), static_cast<int>(m_willPayload.size()),
                                m_willPayload.constData(), kQos, true);
    }
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls) {
        const QByteArray ca = QFile::encodeName(m_settings.caFile);
        const QByteArray cert = QFile::encodeName(m_settings.certFile);
        const QByteArray key = QFile::encodeName(m_settings.keyFile);
        if (ca.isEmpty()) mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        rc = mosquitto_tls_set(m_mosq, orNull(ca), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                               orNull(cert), orNull(key), &noPassphrase);
    }
    if (rc != MOSQ_ERR_SUCCESS) return describe(rc);
    connectNow();
    return {};
}

void MqttClient::connectNow() {
    if (m_finishing) return;
    m_address.clear();
    m_lastLibraryError.clear();
    const QByteArray host = utf8(m_settings.host);
    unsigned char address[sizeof(in6_addr)];
    const bool numeric = ::inet_pton(AF_INET, host.constData(), address) == 1 ||
                         ::inet_pton(AF_INET6, host.constData(), address) == 1;
    if (numeric) {
        connectResolved();
    } else {
        resolveThenConnect();
    }
}

void MqttClient::resolveThenConnect() {
    if (m_lookup) return;
    const QByteArray host = utf8(m_settings.host);
    auto* name = new char[static_cast<std::size_t>(host.size()) + 1];
    std::memcpy(name, host.constData(), static_cast<std::size_t>(host.size()) + 1);
    m_lookup = new gaicb{};
    m_lookup->ar_name = name;
    gaicb* requests[] = {m_lookup};
    if (const int rc = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); rc != 0) {
        delete[] name;
        delete m_lookup;
        m_lookup = nullptr;
        lost(QStringLiteral("cannot look up %1: %2").arg(m_settings.host, gai_strerror(rc)));
        return;
    }
    m_resolving.start();
}

void MqttClient::resolved() {
    const int rc = gai_error(m_lookup);
    if (rc == EAI_INPROGRESS) return;
    m_resolving.stop();
    m_address.clear();
    // Without TLS the library is handed the address found, so it does not
    // look the name up again on this thread. With TLS it needs the name, to
    // check the broker's certificate against it.
    if (rc == 0 && !m_settings.tls && m_lookup->ar_result) {
        char numeric[NI_MAXHOST];
        if (getnameinfo(m_lookup->ar_result->ai_addr, m_lookup->ar_result->ai_addrlen, numeric,
                        sizeof numeric, nullptr, 0, NI_NUMERICHOST) == 0)
            m_address = QString::fromLatin1(numeric);
    }
    if (m_lookup->ar_result) freeaddrinfo(m_lookup->ar_result);
    delete[] m_lookup->ar_name;
    delete m_lookup;
    m_lookup = nullptr;
    if (rc != 0) {
        lost(QStringLiteral("cannot look up %1: %2").arg(m_settings.host, gai_strerror(rc)));
        return;
    }
    connectResolved();
}

void MqttClient::connectResolved() {
    if (m_finishing) return;
    const QByteArray host = utf8(m_address.isEmpty() ? m_settings.host : m_address);
    // Connects without waiting for the broker: the socket is watched from here on.
    const int rc =
        mosquitto_connect_async(m_mosq, host.constData(), m_settings.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(describe(rc));
        return;
    }
    m_misc.start();
    watchSocket();
}

void MqttClient::watchSocket() {
    if (!m_mosq) return;
    const int socket = mosquitto_socket(m_mosq);
    if (socket != m_socket) {
        m_read.reset();
        m_write.reset();
        m_socket = socket;
        if (socket >= 0) {
            m_read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
            m_write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
            connect(m_read.get(), &QSocketNotifier::activated, this, &MqttClient::readReady);
            connect(m_write.get(), &QSocketNotifier::activated, this, &MqttClient::writeReady);
        }
    }
    if (m_write) m_write->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttClient::readReady() {
    check(mosquitto_loop_read(m_mosq, 1));
    watchSocket();
}

void MqttClient::writeReady() {
    check(mosquitto_loop_write(m_mosq, 1));
    // A TLS handshake begun before the TCP connect completed goes on only in
    // the library's read step; its write step does nothing until then, and
    // the socket would stay writable for ever with nothing sent.
    if (m_settings.tls && mosquitto_socket(m_mosq) >= 0) check(mosquitto_loop_read(m_mosq, 1));
    watchSocket();
}

void MqttClient::housekeeping() {
    if (m_socket < 0) return;
    check(mosquitto_loop_misc(m_mosq));
    watchSocket();
}

void MqttClient::check(int rc) {
    if (rc == MOSQ_ERR_SUCCESS || m_finishing) return;
    lost(describe(rc));
}

QString MqttClient::describe(int rc) const {
    // A failed certificate check comes back as a TLS error or, from some
    // versions of the library and OpenSSL and depending on where the
    // handshake stood, as an errno (EPROTO) or a protocol error; what the
    // library logged during this attempt tells.
    if (m_settings.tls && !m_lastLibraryError.isEmpty() &&
        (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_PROTOCOL))
        rc = MOSQ_ERR_TLS;
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return QString::fromLocal8Bit(std::strerror(errno));
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE: {
            if (m_lastLibraryError.isEmpty()) return QStringLiteral("TLS failed");
            QString text = QStringLiteral("TLS failed: %1").arg(m_lastLibraryError);
            // OpenSSL says no more; these are the two ways it happens.
            if (m_lastLibraryError.contains(QLatin1String("certificate verify failed"))) {
                text += QStringLiteral(
                            " (the broker's certificate is not from %1, or is not "
                            "made out to %2)")
                            .arg(m_settings.caFile.isEmpty()
                                     ? QStringLiteral("a CA this system trusts")
                                     : QStringLiteral("the CA of ") + m_settings.caFile,
                                 m_settings.host);
            }
            return text;
        }
        case MOSQ_ERR_KEEPALIVE:
            return QStringLiteral("the broker stopped answering (no reply within the keep-alive)");
        case MOSQ_ERR_EAI:
            return QStringLiteral("cannot resolve %1").arg(m_settings.host);
        default: {
            // The library's sentences end in a full stop; ours go on after them.
            QString text = QString::fromUtf8(mosquitto_strerror(rc));
            if (text.endsWith(u'.')) text.chop(1);
            return text;
        }
    }
}

void MqttClient::lost(const QString& reason) {
    if (m_finishing) return;
    const bool was = m_connected;
    m_connected = false;
    m_pending.clear();
    m_misc.stop();
    // The library may still hold a half-open socket; it is closed before the
    // next attempt opens another.
    if (m_mosq && mosquitto_socket(m_mosq) >= 0) mosquitto_disconnect(m_mosq);
    watchSocket();
    if (m_retry.isActive()) return;
    if (reason != m_lastReason || was) {
        m_lastReason = reason;
        emit logLine(QStringLiteral("mqtt: no connection to %1:%2: %3; trying again")
                         .arg(m_settings.host)
                         .arg(m_settings.port)
                         .arg(reason));
    }
    setStatus(QStringLiteral("failed: ") + reason);
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
}

void MqttClient::setStatus(const QString& status) {
    if (status == m_status) return;
    m_status = status;
    emit statusChanged(status);
}

bool MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain) {
    if (!m_connected) return false;
    int id = 0;
    const QByteArray name = utf8(topic);
    const int rc =
        mosquitto_publish_v5(m_mosq, &id, name.constData(), static_cast<int>(payload.size()),
                             payload.constData(), kQos, retain, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        emit logLine(QStringLiteral("mqtt: cannot publish %1: %2").arg(topic, describe(rc)));
        return false;
    }
    m_pending[id] = topic;
    watchSocket();
    return true;
}

bool MqttClient::subscribe(const QString& pattern) {
    if (!m_connected) return false;
    int id = 0;
    const QByteArray name = utf8(pattern);
    const int rc = mosquitto_subscribe_v5(m_mosq, &id, name.constData(), kQos, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        emit logLine(QStringLiteral("mqtt: cannot subscribe to %1: %2").arg(pattern, describe(rc)));
        return false;
    }
    m_pending[id] = pattern;
    watchSocket();
    return true;
}

void MqttClient::finish(const QString& topic, const QByteArray& payload, int timeoutMs) {
    if (!m_mosq || !m_connected) {
        m_finishing = true;
        return;
    }
    publish(topic, payload, true);
    m_finishing = true;
    m_retry.stop();
    m_misc.stop();
    m_read.reset();
    m_write.reset();
    const QDeadlineTimer deadline(timeoutMs);
    bool saidGoodbye = false;
    while (!deadline.hasExpired()) {
        // A goodbye: the broker drops the will. It waits for the broker's
        // answers to everything sent, the message above the last: a socket
        // closed with answers unread is reset, and a broker that meets the
        // reset drops what it has not read yet, the goodbye with it, and
        // sends the will after all.
        if (!saidGoodbye && m_pending.empty()) {
            mosquitto_disconnect(m_mosq);
            saidGoodbye = true;
        }
        const int socket = mosquitto_socket(m_mosq);
        if (socket < 0) break;
        pollfd fd{socket, static_cast<short>(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)),
                  0};
        if (::poll(&fd, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100))) <= 0)
            continue;
        if (fd.revents & POLLOUT && mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS) break;
        if (fd.revents & (POLLIN | POLLHUP | POLLERR) &&
            mosquitto_loop_read(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    // A broker too slow to answer still hears the goodbye.
    if (!saidGoodbye) mosquitto_disconnect(m_mosq);
    m_connected = false;
}

void MqttClient::onConnect(mosquitto*, void* self, int rc, int, const mqtt5__property*) {
    auto* client = static_cast<MqttClient*>(self);
    if (rc != 0) {
        const QString why = QString::fromUtf8(mosquitto_reason_string(rc));
        client->lost(rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED
                         ? QStringLiteral("the broker refused the login (%1)").arg(why)
                         : QStringLiteral("the broker refused the connection (%1)").arg(why));
        return;
    }
    client->m_connected = true;
    client->m_retryMs = kFirstRetryMs;
    client->m_lastReason.clear();
    client->m_lastLibraryError.clear();
    emit client->logLine(QStringLiteral("mqtt: connected to %1:%2%3")
                             .arg(client->m_settings.host)
                             .arg(client->m_settings.port)
                             .arg(client->m_settings.tls ? QStringLiteral(" (TLS)") : QString()));
    client->setStatus(QStringLiteral("connected"));
    emit client->connected();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->m_finishing) return;
    client->lost(rc == 0 ? QStringLiteral("the connection was closed") : client->describe(rc));
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                           const mqtt5__property*) {
    auto* client = static_cast<MqttClient*>(self);
    // Read while saying goodbye: nothing is acted on any more.
    if (client->m_finishing) return;
    emit client->message(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
        message->retain);
}

void MqttClient::onPublish(mosquitto*, void* self, int id, int reason, const mqtt5__property*) {
    auto* client = static_cast<MqttClient*>(self);
    const QString topic = client->m_pending[id];
    client->m_pending.erase(id);
    // The broker answers a message it would not take (its access list, say)
    // with a reason code; nothing else tells.
    if (reason >= 128) {
        emit client->logLine(QStringLiteral("mqtt: the broker refused the message to %1 (%2)")
                                 .arg(topic, QString::fromUtf8(mosquitto_reason_string(reason))));
    }
}

void MqttClient::onSubscribe(mosquitto*, void* self, int id, int count, const int* granted,
                             const mqtt5__property*) {
    auto* client = static_cast<MqttClient*>(self);
    const QString pattern = client->m_pending[id];
    client->m_pending.erase(id);
    for (int i = 0; i < count; ++i) {
        if (granted[i] >= 128) {
            emit client->logLine(
                QStringLiteral("mqtt: the broker refused the subscription to %1 (%2)")
                    .arg(pattern, QString::fromUtf8(mosquitto_reason_string(granted[i]))));
        }
    }
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
    // Only errors: the library's words for a failed TLS handshake, which its
    // result codes do not carry. It never logs the password.
    if (!(level & MOSQ_LOG_ERR)) return;
    QString line = QString::fromUtf8(text);
    const qsizetype colon = line.lastIndexOf(QStringLiteral("::"));
    if (line.startsWith(QLatin1String("OpenSSL Error")) && colon >= 0) line = line.mid(colon + 2);
    static_cast<MqttClient*>(self)->m_lastLibraryError = line;
}
