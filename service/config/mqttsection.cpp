#include "mqttsection.h"

#include <QFileInfo>
#include <algorithm>

#include "brokertext.h"
#include "privatekey.h"
#include "readablefile.h"
#include "secretfile.h"

namespace {

// "on"/"off" only: a typo such as "of" must not quietly mean anything.
std::optional<bool> onOff(const QString& value) {
    if (value == QLatin1String("on")) return true;
    if (value == QLatin1String("off")) return false;
    return std::nullopt;
}

bool hasSpaceOrControl(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

class MqttReader {
public:
    MqttReader(const ConfSection& section, const BridgeDefaults& defaults)
        : m_section(section), m_defaults(defaults) {}

    std::optional<ConfFault> read(MqttSection& config) {
        if (!readConnection(config) || !readPassword(config) || !readTopics(config)) return m_fault;
        return std::nullopt;
    }

private:
    bool fail(int line, const QString& what) {
        m_fault = ConfFault{line, what};
        return false;
    }
    // The value of a key; `fallback` when it is not given.
    QString value(const QString& key, const QString& fallback = {}) const {
        const ConfEntry* entry = m_section.find(key);
        return entry ? entry->value : fallback;
    }
    int line(const QString& key) const {
        const ConfEntry* entry = m_section.find(key);
        return entry ? entry->line : 0;
    }
    bool given(const QString& key) const { return m_section.find(key) != nullptr; }
    bool refuse(const QString& key, const QString& accepted) {
        return fail(line(key), QStringLiteral("%1 = %2: %3").arg(key, value(key), accepted));
    }

    // A file the service reads at the start: an absolute path it can read now.
    bool readableFile(const QString& key, QString& into) {
        if (!given(key)) return true;
        const QString path = value(key);
        if (const QString problem = readableFileProblem(path); !problem.isEmpty())
            return refuse(key, problem);
        into = path;
        return true;
    }

    bool readConnection(MqttSection& config) {
        config.host = value(QStringLiteral("host"), config.host);
        if (config.host.isEmpty() || hasSpaceOrControl(config.host) || config.host.contains(u'/'))
            return refuse(QStringLiteral("host"), QStringLiteral("give a host name or address"));

        const auto tls = onOff(value(QStringLiteral("tls"), QStringLiteral("off")));
        if (!tls) return refuse(QStringLiteral("tls"), QStringLiteral("give on or off"));
        config.tls = *tls;

        config.port = config.tls ? 8883 : 1883;
        if (given(QStringLiteral("port"))) {
            bool ok = false;
            const int port = value(QStringLiteral("port")).toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return refuse(QStringLiteral("port"),
                              QStringLiteral("give a port from 1 to 65535"));
            config.port = port;
        }

        for (const QString& key :
             {QStringLiteral("ca_file"), QStringLiteral("cert_file"), QStringLiteral("key_file")}) {
            if (given(key) && !config.tls)
                return refuse(key, QStringLiteral("certificates are used only with tls = on"));
        }
        if (!readableFile(QStringLiteral("ca_file"), config.caFile) ||
            !readableFile(QStringLiteral("cert_file"), config.certFile) ||
            !readableFile(QStringLiteral("key_file"), config.keyFile))
            return false;
        if (!config.keyFile.isEmpty()) {
            if (const QString problem = privateKeyFileProblem(config.keyFile); !problem.isEmpty())
                return refuse(QStringLiteral("key_file"), problem);
        }
        if (config.certFile.isEmpty() != config.keyFile.isEmpty()) {
            const QString missing = config.certFile.isEmpty() ? QStringLiteral("cert_file")
                                                              : QStringLiteral("key_file");
            const QString present = config.certFile.isEmpty() ? QStringLiteral("key_file")
                                                              : QStringLiteral("cert_file");
            return refuse(present, QStringLiteral("give %1 as well").arg(missing));
        }

        config.username = value(QStringLiteral("username"));
        if (given(QStringLiteral("username")) &&
            (config.username.isEmpty() || hasSpaceOrControl(config.username)))
            return refuse(QStringLiteral("username"),
                          QStringLiteral("give a user name without spaces"));
        if (const QString problem = brokerTextProblem(config.username); !problem.isEmpty())
            return refuse(QStringLiteral("username"), problem);
        return true;
    }

    // systemd's credential, when the unit loads one, comes before the file.
    bool readPassword(MqttSection& config) {
        const QString credential =
            m_defaults.credentialsDirectory.isEmpty()
                ? QString()
                : m_defaults.credentialsDirectory + QStringLiteral("/mqtt-password");
        const bool fromCredential = !credential.isEmpty() && QFileInfo::exists(credential);
        if (!fromCredential && !given(QStringLiteral("password_file"))) return true;
        const QString path = fromCredential ? credential : value(QStringLiteral("password_file"));
        if (!fromCredential && !path.startsWith(u'/'))
            return refuse(QStringLiteral("password_file"), QStringLiteral("give an absolute path"));
        QString why;
        config.password = readSecretFile(path, &why);
        if (!why.isEmpty()) {
            return fromCredential
                       ? fail(0, QStringLiteral("the mqtt-password credential: %1").arg(why))
                       // The key's line names the file already.
                       : refuse(QStringLiteral("password_file"),
                                why.startsWith(path + QStringLiteral(": "))
                                    ? why.mid(path.size() + 2)
                                    : why);
        }
        if (config.username.isEmpty()) {
            return fromCredential ? fail(0, QStringLiteral("a password needs a username in [mqtt]"))
                                  : refuse(QStringLiteral("password_file"),
                                           QStringLiteral("a password needs a username as well"));
        }
        return true;
    }

    bool readTopics(MqttSection& config) {
        config.clientId =
            value(QStringLiteral("client_id"), QStringLiteral("rotavued-") + m_defaults.hostname);
        if (config.clientId.isEmpty() || hasSpaceOrControl(config.clientId) ||
            config.clientId.size() > 200)
            return refuse(QStringLiteral("client_id"),
                          QStringLiteral("give up to 200 characters without spaces"));
        if (const QString problem = brokerTextProblem(config.clientId); !problem.isEmpty())
            return refuse(QStringLiteral("client_id"), problem);

        config.topic =
            value(QStringLiteral("topic"), QStringLiteral("rotavue/") + m_defaults.hostname);
        if (const QString problem = brokerTextProblem(config.topic); !problem.isEmpty())
            return refuse(QStringLiteral("topic"), problem);
        if (!isPlainTopic(config.topic))
            return refuse(QStringLiteral("topic"),
                          QStringLiteral("give topic levels such as rotavue/garage, without +, # "
                                         "or empty levels"));

        const auto discovery = onOff(value(QStringLiteral("discovery"), QStringLiteral("on")));
        if (!discovery)
            return refuse(QStringLiteral("discovery"), QStringLiteral("give on or off"));
        config.discovery = *discovery;
        config.discoveryPrefix = value(QStringLiteral("discovery_prefix"), config.discoveryPrefix);
        if (const QString problem = brokerTextProblem(config.discoveryPrefix); !problem.isEmpty())
            return refuse(QStringLiteral("discovery_prefix"), problem);
        if (!isPlainTopic(config.discoveryPrefix))
            return refuse(QStringLiteral("discovery_prefix"),
                          QStringLiteral("give topic levels such as homeassistant, without +, # "
                                         "or empty levels"));
        // Our own <topic>/status would read as Home Assistant's return, for ever.
        if (config.discovery && config.discoveryPrefix == config.topic)
            return refuse(QStringLiteral("discovery_prefix"),
                          QStringLiteral("give a prefix other than topic"));
        return true;
    }

    const ConfSection& m_section;
    const BridgeDefaults& m_defaults;
    std::optional<ConfFault> m_fault;
};

}  // namespace

std::optional<ConfFault> readMqttSection(const ConfSection& section, const BridgeDefaults& defaults,
                                         MqttSection& into) {
    return MqttReader(section, defaults).read(into);
}

QString discoveryNode(const MqttSection& mqtt) {
    QString node = mqtt.clientId;
    for (QChar& c : node) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!allowed) c = u'_';
    }
    return node;
}

QStringList bridgeSubscriptions(const MqttSection& mqtt) {
    // "+/set" takes rotation/set as well: subscribed twice, it would arrive twice.
    QStringList filters;
    for (const QString& suffix : {QStringLiteral("+/set"), QStringLiteral("rotation/camera/set"),
                                  QStringLiteral("rotation/seconds/set"), QStringLiteral("+/state"),
                                  QStringLiteral("rotation/alert")})
        filters << mqtt.topic + u'/' + suffix;
    if (mqtt.discovery) {
        filters << mqtt.discoveryPrefix + QStringLiteral("/status");
        // Our own configs as the broker keeps them: those of units no longer
        // configured are removed.
        filters
            << QStringLiteral("%1/+/%2/+/config").arg(mqtt.discoveryPrefix, discoveryNode(mqtt));
    }
    return filters;
}
