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
    ServiceConfResult result;
    result.file = file;
    auto failed = [&](const ConfFault& fault) {
        ServiceConfResult refused;
        refused.file = file;
        refused.error = confError(file, fault);
        return refused;
    };
    const ConfSections read = readConfSections(text);
    if (read.fault) return failed(*read.fault);
    const ConfSection none;
    auto section = [&](const char* name) {
        const ConfSection* found = read.section(QLatin1String(name));
        return found ? *found : none;
    };
    auto has = [&](const char* name) { return read.section(QLatin1String(name)) != nullptr; };

    if (const auto fault = readAlertsSection(section("alerts"), result.alerts))
        return failed(*fault);
    // The hold and the minimum serve alerts from the bus too; topics need a broker.
    if (!has("mqtt") && !result.alerts.sources.empty()) {
        const AlertSource& first = result.alerts.sources.front();
        return failed(ConfFault{
            first.line, QStringLiteral("%1: an alert topic needs the broker of an [mqtt] section")
                            .arg(first.code())});
    }

    if (has("video")) {
        VideoConfig video;
        if (const auto fault = readVideoSection(section("video"), video)) return failed(*fault);
        result.video = video;
    }
    if (has("http") || result.video) {
        HttpConfig http;
        if (const auto fault = readHttpSection(section("http"), http)) return failed(*fault);
        result.http = http;
    }

    if (!has("mqtt")) return result;
    BridgeConfig config;
    config.file = file;
    config.alerts = result.alerts;
    if (const auto fault = readMqttSection(section("mqtt"), defaults, config))
        return failed(*fault);
    if (const auto fault = readUnitsSection(section("units"), config.units)) return failed(*fault);
    if (const auto fault = ownTopicFault(config)) return failed(*fault);
    result.config = config;
    return result;
}

ServiceConfResult loadServiceConf() {
    const auto found = findConfFile();
    if (!found) return {};
    if (!found->error.isEmpty()) {
        ServiceConfResult unreadable;
        unreadable.file = found->path;
        unreadable.error = found->error;
        return unreadable;
    }
    BridgeDefaults defaults;
    defaults.hostname = QSysInfo::machineHostName();
    defaults.credentialsDirectory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    return parseServiceConf(found->text, found->path, defaults);
}

QString camerasOutsideHouse(const ServiceConfResult& conf, const QString& house) {
    // An alert of another house would be refused at every message, for
    // ever; a settle of another house's camera would never be used.
    auto outside = [&](int line, const QString& what, char cameraHouse) {
        if (QString(QLatin1Char(cameraHouse)) == house) return QString();
        return confError(
            conf.file,
            ConfFault{line, QStringLiteral("%1: the cameras are in house %2").arg(what, house)});
    };
    for (const AlertSource& source : conf.alerts.sources) {
        const QString why = outside(source.line, source.code(), source.house.at(0).toLatin1());
        if (!why.isEmpty()) return why;
    }
    if (!conf.video) return {};
    for (const CameraSettle& own : conf.video->cameraSettles) {
        const QString why =
            outside(own.line, QString::fromStdString(own.camera.text()) + QStringLiteral(".settle"),
                    own.camera.house);
        if (!why.isEmpty()) return why;
    }
    return {};
}
