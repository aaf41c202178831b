#include "serviceconf.h"

#include <QSysInfo>

#include "brokertext.h"

namespace {

// An alert topic that is one of the bridge's own would take its messages
// from it: a lamp's commands, or Home Assistant's return, would raise alerts
// instead.
std::optional<ConfFault> ownTopicFault(const BridgeConfig& config) {
    const QStringList own = bridgeSubscriptions(config) << config.topic + QStringLiteral("/#");
    for (const AlertSource& source : config.alerts.sources) {
        for (const QString& filter : own) {
            if (!topicMatches(filter, source.topic)) continue;
            return ConfFault{source.line,
                             QStringLiteral("%1 = %2: the bridge's own topic (%3); give the topic "
                                            "a recorder or a sensor publishes on")
                                 .arg(source.code(), source.topic, filter)};
        }
    }
    return std::nullopt;
}

}  // namespace

ServiceConfResult parseServiceConf(const QString& text, const QString& file,
                                   const BridgeDefaults& defaults) {
    auto failed = [&](const ConfFault& fault) {
        return ServiceConfResult{std::nullopt, confError(file, fault), {}};
    };
    const ConfSections read = readConfSections(text);
    if (read.fault) return failed(*read.fault);
    const ConfSection none;
    auto section = [&](const char* name) {
        const ConfSection* found = read.section(QLatin1String(name));
        return found ? *found : none;
    };

    AlertsConfig alerts;
    if (const auto fault = readAlertsSection(section("alerts"), alerts)) return failed(*fault);
    // The hold and the minimum serve alerts from the bus too; topics need a broker.
    const bool hasMqtt = read.section(QStringLiteral("mqtt")) != nullptr;
    if (!hasMqtt && !alerts.sources.empty()) {
        const AlertSource& first = alerts.sources.front();
        return failed(ConfFault{
            first.line, QStringLiteral("%1: an alert topic needs the broker of an [mqtt] section")
                            .arg(first.code())});
    }
    if (!hasMqtt) return {std::nullopt, {}, alerts};

    BridgeConfig config;
    config.file = file;
    config.alerts = alerts;
    if (const auto fault = readMqttSection(section("mqtt"), defaults, config))
        return failed(*fault);
    if (const auto fault = readUnitsSection(section("units"), config.units)) return failed(*fault);
    if (const auto fault = ownTopicFault(config)) return failed(*fault);
    return {config, {}, alerts};
}

ServiceConfResult loadServiceConf() {
    const auto found = findConfFile();
    if (!found) return {};
    if (!found->error.isEmpty()) return {std::nullopt, found->error, {}};
    BridgeDefaults defaults;
    defaults.hostname = QSysInfo::machineHostName();
    defaults.credentialsDirectory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    return parseServiceConf(found->text, found->path, defaults);
}
