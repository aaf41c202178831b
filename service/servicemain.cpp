#include "servicemain.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include "mqttbridge.h"
#include "serviceconf.h"
#include "settingsstore.h"
#include "signalwatcher.h"
#include "videoparts.h"

namespace {

std::optional<SettingsRecord> savedSettings(const QString& name, QTextStream& err) {
    try {
        return SettingsStore().load();
    } catch (const SettingsError& e) {
        // Missing or unreadable settings matter only for what the options leave out.
        if (e.number() != ENOENT) err << name << ": settings: " << e.what() << Qt::endl;
        return std::nullopt;
    }
}

}  // namespace

int runService(int argc, char* argv[], const ServiceHost& host) {
    // Qt's own event loop rather than GLib's: the service needs nothing of
    // GLib, and a box that runs it for months is better off without the memory.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(host.name);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const ServiceRequest request =
        parseServiceArguments(QCoreApplication::arguments().mid(1),
                              host.readSettings ? savedSettings(host.name, err) : std::nullopt);
    switch (request.kind) {
        case ServiceRequest::Kind::Help:
        case ServiceRequest::Kind::Version:
            out << request.message;
            return kServiceDone;
        case ServiceRequest::Kind::BadArguments:
            err << host.name << ": " << request.message << "\nTry '" << host.name << " --help'."
                << Qt::endl;
            return kServiceUnusable;
        case ServiceRequest::Kind::Run:
            break;
    }

    ServiceConfResult bridgeConfig;
    if (host.readBridgeConfig) bridgeConfig = loadServiceConf();
    if (!bridgeConfig.error.isEmpty()) {
        err << host.name << ": " << bridgeConfig.error << Qt::endl;
        return kServiceUnusable;
    }
    ServiceConfig config = request.config;
    if (const QString why = camerasOutsideHouse(bridgeConfig, config.houseCode.toUpper());
        !why.isEmpty()) {
        err << host.name << ": " << why << Qt::endl;
        return kServiceUnusable;
    }
    for (const AlertSource& source : bridgeConfig.alerts.sources)
        config.alertCameras.insert(source.unit);

    SignalWatcher signalWatcher;
    if (const QString why = signalWatcher.watch({SIGTERM, SIGINT}); !why.isEmpty()) {
        err << host.name << ": " << why << Qt::endl;
        return kServiceFailed;
    }

    const std::unique_ptr<RotationService> service = host.makeService(config, err);
    service->rotation().setAlertTimes(bridgeConfig.alerts.holdMs, bridgeConfig.alerts.minShowMs);
    // After the service, so it goes first; before the bridge, which shows its pictures.
    auto [video, videoUnusable] = VideoParts::start(bridgeConfig, service->rotation(), err);
    if (!videoUnusable.isEmpty()) {
        err << host.name << ": " << videoUnusable << Qt::endl;
        return kServiceUnusable;
    }
    // After the service, so it goes first: the rotation may still call back
    // into it for requests that were waiting.
    std::unique_ptr<MqttBridge> bridge;
    if (bridgeConfig.config) {
        bridge =
            std::make_unique<MqttBridge>(*bridgeConfig.config, service->rotation(), *service, err);
        QObject::connect(bridge.get(), &MqttBridge::statusChanged, &service->busObject(),
                         &RotationBusObject::setMqtt);
        if (video && video->feed()) {
            VideoOffer offer;
            const CameraSet cameras = service->rotation().plan().cameras();
            for (int unit : cameras.units())
                offer.cameras.push_back(QString(QLatin1Char(cameras.house)) +
                                        QString::number(unit));
            offer.configurationUrl = video->serverUrl();
            bridge->showVideo(*video->feed(), offer, video->publishEveryMs());
        }
    }
    if (video) {
        service->busObject().setVideo(video->state(), &video->store());
        QObject::connect(
            video.get(), &VideoParts::stateChanged, &service->busObject(),
            [&](const QString& state) { service->busObject().setVideo(state, &video->store()); });
    }
    bool stopping = false;
    QObject::connect(&signalWatcher, &SignalWatcher::received, &app, [&] {
        if (std::exchange(stopping, true)) return;
        // What is on the wire finishes; nothing else goes out. The stopped
        // rotation is published before the goodbye.
        service->shutDown([&] {
            if (bridge) bridge->finish();
            QCoreApplication::quit();
        });
    });

    QString why;
    if (!service->busObject().registerOn(QDBusConnection::sessionBus(), &why)) {
        err << host.name << ": " << why << Qt::endl;
        return kServiceFailed;
    }
    if (bridge) {
        if (const QString unusable = bridge->start(); !unusable.isEmpty()) {
            err << host.name << ": " << bridgeConfig.config->file << ": " << unusable << Qt::endl;
            return kServiceUnusable;
        }
        service->busObject().setMqtt(bridge->status());
    }
    if (!config.stopped) service->launch();
    return QCoreApplication::exec();
}
