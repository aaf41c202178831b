#include "bridgeconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "alertinput.h"
#include "brokertext.h"
#include "configfolders.h"
#include "discovery.h"
#include "privatekey.h"
#include "secretfile.h"
#include "x10/x10.h"

namespace {

const QString kFileName = QStringLiteral("rotavued.conf");
// A file of ours is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxFile = 64 * 1024;

const QStringList kMqttKeys = {QStringLiteral("host"),      QStringLiteral("port"),
                               QStringLiteral("tls"),       QStringLiteral("ca_file"),
                               QStringLiteral("cert_file"), QStringLiteral("key_file"),
                               QStringLiteral("username"),  QStringLiteral("password_file"),
                               QStringLiteral("client_id"), QStringLiteral("topic"),
                               QStringLiteral("discovery"), QStringLiteral("discovery_prefix")};

struct Entry {
    QString value;
    int line = 0;
};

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

// A unit of [units], from its code.
std::optional<BridgeUnit> unitCode(const QString& key) {
    const QString code = unitCodeOf(key);
    if (code.isEmpty()) return std::nullopt;
    BridgeUnit result;
    result.house = code.left(1);
    result.unit = code.mid(1).toInt();
    return result;
}

class Parser {
public:
    Parser(QString file, BridgeDefaults defaults)
        : m_file(std::move(file)), m_defaults(std::move(defaults)) {}

    BridgeConfigResult parse(const QString& text) {
        if (!readLines(text)) return {std::nullopt, m_error, {}};
        AlertsConfig alerts;
        if (const auto fault = readAlertsSection(m_alertLines, alerts)) {
            fail(fault->first, fault->second);
            return {std::nullopt, m_error, {}};
        }
        // The hold and the minimum serve alerts from the bus too; topics need a broker.
        if (!m_hasMqtt && !alerts.sources.empty()) {
            fail(alerts.sources.front().line,
                 QStringLiteral("%1: an alert topic needs the broker of an [mqtt] section")
                     .arg(alerts.sources.front().code()));
            return {std::nullopt, m_error, {}};
        }
        if (!m_hasMqtt) return {std::nullopt, {}, alerts};
        BridgeConfig config;
        config.file = m_file;
        config.alerts = alerts;
        if (!readMqtt(config) || !readUnits(config) || !checkAlertTopics(config))
            return {std::nullopt, m_error, {}};
        return {config, {}, alerts};
    }

private:
    // The file's keys and values come into the message as printable(): its
    // bytes must not steer the terminal or the journal it is shown in.
    bool fail(int line, const QString& what) {
        m_error = line ? QStringLiteral("%1:%2: %3").arg(m_file).arg(line).arg(printable(what))
                       : QStringLiteral("%1: %2").arg(m_file, printable(what));
        return false;
    }

    bool readLines(const QString& text) {
        QString section;
        const QStringList lines = text.split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            const int number = i + 1;
            const QString line = lines.at(i).trimmed();
            if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
            if (line.startsWith(u'[')) {
                if (!line.endsWith(u']'))
                    return fail(number, QStringLiteral("a section is [mqtt], [units] or [alerts]"));
                section = line.mid(1, line.size() - 2).trimmed();
                if (section != QLatin1String("mqtt") && section != QLatin1String("units") &&
                    section != QLatin1String("alerts")) {
                    return fail(number, QStringLiteral(
                                            "[%1]: the sections are [mqtt], [units] and [alerts]")
                                            .arg(section));
                }
                if (section == QLatin1String("mqtt")) m_hasMqtt = true;
                continue;
            }
            const auto equals = line.indexOf(u'=');
            if (equals < 0) return fail(number, QStringLiteral("expected key = value"));
            const QString key = line.left(equals).trimmed();
            const QString value = line.mid(equals + 1).trimmed();
            if (section.isEmpty()) {
                return fail(number, QStringLiteral("%1: comes before any section; put it under "
                                                   "[mqtt], [units] or [alerts]")
                                        .arg(key));
            }
            // Several lines may name one camera: [alerts] checks its own keys.
            if (section == QLatin1String("alerts")) {
                m_alertLines.push_back(AlertsLine{key, value, number});
                continue;
            }
            auto& entries = section == QLatin1String("mqtt") ? m_mqtt : m_units;
            const QString canonical = section == QLatin1String("units") ? key.toUpper() : key;
            if (const auto it = entries.find(canonical); it != entries.end()) {
                return fail(number, QStringLiteral("%1: given again (first on line %2)")
                                        .arg(key)
                                        .arg(it->second.line));
            }
            if (section == QLatin1String("mqtt") && !kMqttKeys.contains(key)) {
                return fail(number, QStringLiteral("%1: not a key of [mqtt]; the keys are %2")
                                        .arg(key, kMqttKeys.join(QStringLiteral(", "))));
            }
            entries[canonical] = Entry{value, number};
            if (section == QLatin1String("units"))
                m_unitOrder.emplace_back(key, Entry{value, number});
        }
        return true;
    }

    // The value of a key of [mqtt]; `fallback` when it is not given.
    QString value(const QString& key, const QString& fallback = {}) const {
        const auto it = m_mqtt.find(key);
        return it == m_mqtt.end() ? fallback : it->second.value;
    }
    int line(const QString& key) const {
        const auto it = m_mqtt.find(key);
        return it == m_mqtt.end() ? 0 : it->second.line;
    }
    bool given(const QString& key) const { return m_mqtt.count(key) != 0; }
    bool refuse(const QString& key, const QString& accepted) {
        return fail(line(key), QStringLiteral("%1 = %2: %3").arg(key, value(key), accepted));
    }

    // A file the service reads at the start: an absolute path it can read now.
    bool readableFile(const QString& key, QString& into) {
        if (!given(key)) return true;
        const QString path = value(key);
        if (!path.startsWith(u'/')) return refuse(key, QStringLiteral("give an absolute path"));
        // Looked at before opening: an open would wait on a FIFO, and QFile
        // has no reason to give for a file it never tried to open.
        const QFileInfo info(path);
        if (!info.exists()) return refuse(key, QStringLiteral("cannot read it: no such file"));
        if (!info.isFile())
            return refuse(key, QStringLiteral("cannot read it: not a regular file"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(key, QStringLiteral("cannot read it: %1").arg(file.errorString()));
        into = path;
        return true;
    }

    bool readMqtt(BridgeConfig& config) {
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
        // A private key is a secret as the password is: the same rule for both.
        if (!config.keyFile.isEmpty()) {
            struct stat status {};
            if (::stat(QFile::encodeName(config.keyFile).constData(), &status) == 0 &&
                !othersMayRead(status.st_mode).isEmpty())
                return refuse(QStringLiteral("key_file"), othersMayRead(status.st_mode));
        }
        if (!config.keyFile.isEmpty()) {
            if (const QString problem = privateKeyProblem(config.keyFile); !problem.isEmpty())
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
        if (!readPassword(config)) return false;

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

    // systemd's credential, when the unit loads one, comes before the file.
    bool readPassword(BridgeConfig& config) {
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

    // An alert topic that is one of the bridge's own would take its messages
    // from it: a lamp's commands, or Home Assistant's return, would raise
    // alerts instead.
    bool checkAlertTopics(const BridgeConfig& config) {
        const QStringList own = bridgeSubscriptions(config) << config.topic + QStringLiteral("/#");
        for (const AlertSource& source : config.alerts.sources) {
            for (const QString& filter : own) {
                if (!topicMatches(filter, source.topic)) continue;
                return fail(source.line,
                            QStringLiteral("%1 = %2: the bridge's own topic (%3); give the topic "
                                           "a recorder or a sensor publishes on")
                                .arg(source.code(), source.topic, filter));
            }
        }
        return true;
    }

    bool readUnits(BridgeConfig& config) {
        for (const auto& [key, entry] : m_unitOrder) {
            const int lineNumber = entry.line;
            auto unit = unitCode(key);
            if (!unit) {
                return fail(lineNumber, QStringLiteral("%1: not a unit; give a house letter A to P "
                                                       "and a unit 1 to 16, such as A5")
                                            .arg(key));
            }
            const auto comma = entry.value.indexOf(u',');
            const QString kind = (comma < 0 ? entry.value : entry.value.left(comma)).trimmed();
            if (kind != QLatin1String("light") && kind != QLatin1String("switch")) {
                return fail(lineNumber,
                            QStringLiteral("%1 = %2: give light (a lamp module) or switch (an "
                                           "appliance module), then a comma and a name")
                                .arg(key, entry.value));
            }
            unit->dimmable = kind == QLatin1String("light");
            unit->name = comma < 0 ? QString() : entry.value.mid(comma + 1).trimmed();
            if (unit->name.isEmpty()) unit->name = unit->code();
            if (unit->name.size() > 100) {
                return fail(lineNumber,
                            QStringLiteral("%1: give a name of up to 100 characters").arg(key));
            }
            config.units.push_back(*unit);
        }
        return true;
    }

    QString m_file;
    BridgeDefaults m_defaults;
    QString m_error;
    bool m_hasMqtt = false;
    std::map<QString, Entry> m_mqtt;
    std::map<QString, Entry> m_units;  // by unit code, to find one given twice
    std::vector<std::pair<QString, Entry>> m_unitOrder;
    std::vector<AlertsLine> m_alertLines;
};

}  // namespace

QStringList bridgeSubscriptions(const BridgeConfig& config) {
    // "+/set" takes rotation/set as well: subscribed twice, it would arrive twice.
    QStringList filters;
    for (const QString& suffix : {QStringLiteral("+/set"), QStringLiteral("rotation/camera/set"),
                                  QStringLiteral("rotation/seconds/set"), QStringLiteral("+/state"),
                                  QStringLiteral("rotation/alert")})
        filters << config.topic + u'/' + suffix;
    if (config.discovery) {
        filters << config.discoveryPrefix + QStringLiteral("/status");
        // Our own configs as the broker keeps them: those of units no longer
        // configured are removed.
        filters << QStringLiteral("%1/+/%2/+/config")
                       .arg(config.discoveryPrefix, discoveryNode(config));
    }
    return filters;
}

QString unitCodeOf(const QString& text) {
    const auto code = x10::unitCode(text.toStdString());
    return code ? QString::fromStdString(code->text()) : QString();
}

BridgeConfigResult parseBridgeConfig(const QString& text, const QString& file,
                                     const BridgeDefaults& defaults) {
    return Parser(file, defaults).parse(text);
}

BridgeConfigResult loadBridgeConfig() {
    for (const QString& candidate : configFileCandidates(kFileName)) {
        if (!QFileInfo::exists(candidate)) continue;
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly))
            return {std::nullopt, QStringLiteral("%1: %2").arg(candidate, file.errorString()), {}};
        const QByteArray content = file.read(kMaxFile + 1);
        if (content.size() > kMaxFile)
            return {std::nullopt, QStringLiteral("%1: larger than 64 KiB").arg(candidate), {}};
        // Another encoding's text would be read as other characters (a Latin-1
        // é as U+FFFD), a topic in no file: such a line is refused.
        const QList<QByteArray> lines = content.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8(lines[i]);
            if (utf8.hasError()) {
                return {std::nullopt,
                        QStringLiteral("%1:%2: not UTF-8 text; save the file as UTF-8")
                            .arg(candidate)
                            .arg(i + 1),
                        {}};
            }
        }
        BridgeDefaults defaults;
        defaults.hostname = QSysInfo::machineHostName();
        defaults.credentialsDirectory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
        return parseBridgeConfig(QString::fromUtf8(content), candidate, defaults);
    }
    return {};
}
