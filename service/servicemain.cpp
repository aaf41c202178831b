#include "servicemain.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <optional>

#include "bridgeconfig.h"
#include "mqttbridge.h"
#include "settingsstore.h"

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here, and errno as it was found: the event loop
// reads the pipe and stops the rotation as Stop would.
void onTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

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

    BridgeConfigResult bridgeConfig;
    if (host.readBridgeConfig) bridgeConfig = loadBridgeConfig();
    if (!bridgeConfig.error.isEmpty()) {
        err << host.name << ": " << bridgeConfig.error << Qt::endl;
        return kServiceUnusable;
    }

    // Non-blocking: a flood of signals must never block the handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        err << host.name << ": cannot watch for signals" << Qt::endl;
        return kServiceFailed;
    }
    QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const std::unique_ptr<RotationService> service = host.makeService(request.config, err);
    // After the service, so it goes first: the rotation may still call back
    // into it for requests that were waiting.
    std::unique_ptr<MqttBridge> bridge;
    if (bridgeConfig.config) {
        bridge = std::make_unique<MqttBridge>(*bridgeConfig.config, *service, err);
        QObject::connect(bridge.get(), &MqttBridge::statusChanged, &service->busObject(),
                         &RotationBusObject::setMqtt);
    }
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, [&] {
        char bytes[64];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        service->stop();
        // The stop is published before the goodbye.
        if (bridge) bridge->finish();
        QCoreApplication::quit();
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
    if (!request.config.stopped) service->launch();
    return QCoreApplication::exec();
}
