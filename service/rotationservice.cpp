#include "rotationservice.h"

#include <QPointer>

#include "stabledevicename.h"
#include "tolvar/controlcm.h"
#include "tolvar/error.h"
#include "tolvar/portlist.h"

PortLookup PortLookup::system() {
    return PortLookup{
        [](const QString& device) { return tolvar::portNumberForDevice(device.toStdString()); },
        [](int number) {
            const auto ports = tolvar::listSerialPorts();
            if (number < 1 || static_cast<std::size_t>(number) > ports.size()) return QString();
            return QString::fromStdString(ports[static_cast<std::size_t>(number) - 1].device);
        },
        [](const QString& device) { return stableDeviceName(device); }};
}

RotationService::RotationService(ServiceConfig config, tolvar::controlcm& engine, QTextStream& log,
                                 PortLookup ports, AlarmClock& clock, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_log(log),
      m_ports(std::move(ports)),
      m_stack(engine, clock),
      m_transmitter(m_stack.transmitter()),
      m_rotation(m_stack.rotation()),
      m_bus(m_rotation, *this),
      m_recovery(m_rotation, clock,
                 PortRecovery::Port{// By the remembered path only: a different adapter that has
                                    // taken the old kernel name or number meanwhile must never
                                    // receive the commands. Only a rotation that has never opened
                                    // its port waits for the number.
                                    [this](bool neverOpened) {
                                        return neverOpened ? adapterPath()
                                                           : m_rotation.devicePath();
                                    },
                                    [this](const QString& path) { return chooseAdapter(path); },
                                    [this] { return waitingFor(); }},
                 [this](const QString& line) { logLine(line); }) {
    connect(&m_recovery, &PortRecovery::started, this, [this] { logLine(startLine()); });
    m_rotation.setHouseCode(m_config.houseCode);
    m_rotation.setUnitTexts(m_config.startText, m_config.endText);
    m_rotation.setPort(static_cast<std::int16_t>(m_config.portNumber));
    m_rotation.setDevice(m_config.devicePath);
    m_rotation.setInterval(m_config.intervalMs);
    m_rotation.setConfiguredDwell(m_config.dwell);
    m_rotation.setConfiguredSkipped(m_config.skipped);
    m_rotation.setAlertCameras(m_config.alertCameras);
    m_rotation.setFirstStepAtOnce(m_config.firstStepAtOnce);
    if (m_config.camerasMayBeOn) m_rotation.camerasMayBeOn();
    // Every failure is logged with its device and reason, a request's while stopped too.
    connect(&m_transmitter, &Transmitter::requestFailed, this,
            [this](int, const QString& description) {
                logLine(QStringLiteral("failure: %1").arg(description));
            });
    // While stopped a request opens the adapter as a start would: by its path.
    m_transmitter.setRequestPort([this](PortChoice& port) {
        const QString why = chooseAdapter(adapterPath());
        port = PortChoice{m_rotation.port(), m_rotation.devicePath().toStdString()};
        return why;
    });
    connect(&m_rotation, &RotationController::changed, this, &RotationService::logState);
    connect(&m_rotation, &RotationController::happened, this, &RotationService::logEvent);
    connect(&m_rotation, &RotationController::closeFailed, this,
            [this](const QString& description) {
                logLine(QStringLiteral("failure: %1").arg(description));
            });
}

RotationService::~RotationService() = default;

QString RotationService::adapterPath() const {
    if (!m_config.devicePath.isEmpty()) return m_config.devicePath;
    const QString device = m_ports.deviceOf(m_config.portNumber);
    if (device.isEmpty() || !m_ports.stableNameOf) return device;
    return m_ports.stableNameOf(device);
}

QString RotationService::chooseAdapter(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("no serial port %1 on this computer").arg(m_config.portNumber);
    }
    m_rotation.setDevice(path);
    m_rotation.setDevicePath(path);
    try {
        // Nothing is opened unless the path leads to a serial port now; the
        // number it has is only shown.
        m_rotation.setPort(static_cast<std::int16_t>(m_ports.numberOf(path)));
    } catch (const tolvar::Error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

void RotationService::start(std::function<void(const Refusal& why)> done) {
    if (const auto refusal = m_rotation.startRefusal()) {
        if (done) done(refusal->refusal());
        return;
    }
    // A number is pinned to the adapter it stands for now, by a name that
    // adapter keeps: after a loss it is that adapter that must come back.
    const QString path = adapterPath();
    if (m_config.devicePath.isEmpty() && !path.isEmpty()) {
        logLine(QStringLiteral("port %1 is %2").arg(m_config.portNumber).arg(path));
    }
    auto failed = [this](const QString& why) {
        logLine(QStringLiteral("failure: %1").arg(why));
        m_rotation.reportFailure(why);
    };
    if (const QString why = chooseAdapter(path); !why.isEmpty()) {
        failed(why);
        if (done) done(Refusal(RefusalKind::NoPort, why));
        return;
    }
    QPointer<RotationService> self(this);
    m_rotation.start([self, failed, done = std::move(done)](const Refusal& why) {
        if (self && why) failed(why);
        if (done) done(why);
    });
}

void RotationService::stop() {
    m_recovery.end();
    m_rotation.stop([this](int, const QString& failure) {
        if (!failure.isEmpty()) logLine(QStringLiteral("failure: %1").arg(failure));
    });
}

void RotationService::shutDown(std::function<void()> done) {
    m_recovery.end();
    connect(&m_transmitter, &Transmitter::finished, this, [done = std::move(done)] { done(); });
    m_transmitter.finish(QStringLiteral("rotavued is stopping"));
    m_rotation.stop();
}

void RotationService::launch() {
    QPointer<RotationService> self(this);
    start([self](const Refusal& why) {
        // At boot the adapter may not be there yet: wait for it as for a lost one.
        if (self && why) self->m_recovery.waitAtLaunch(why.text);
    });
}

QString RotationService::waitingFor() const {
    if (!m_rotation.devicePath().isEmpty()) return m_rotation.devicePath();
    return QStringLiteral("serial port %1").arg(m_config.portNumber);
}

void RotationService::logLine(const QString& line) { m_log << line << Qt::endl; }

QString RotationService::startLine() const {
    return QStringLiteral("start: house %1, units %2 to %3, %4 s each, %5 (port %6)")
        .arg(m_rotation.houseCode())
        .arg(m_rotation.firstUnit())
        .arg(m_rotation.lastUnit())
        .arg(m_rotation.seconds())
        .arg(m_rotation.device().isEmpty() ? QStringLiteral("no device") : m_rotation.device())
        .arg(m_rotation.port());
}

QString RotationService::unitName(int unit) const {
    return m_rotation.houseCode() + QString::number(unit);
}

void RotationService::logEvent(const RotationEvent& event) {
    if (event.kind == RotationEvent::Kind::CommandSent) logSent(event);
    // An alert that switches nothing is told, so that nobody wonders why no camera came.
    if (event.kind == RotationEvent::Kind::AlertHeard) {
        const QString unit = unitName(event.camera.unit);
        logLine(event.ignored.isEmpty()
                    ? QStringLiteral("alert: %1").arg(unit)
                    : QStringLiteral("alert: %1 switches nothing, %2").arg(unit, event.ignored));
    }
}

void RotationService::logSent(const RotationEvent& sent) {
    const x10::UnitCommand& command = sent.command;
    QString line = QString(QLatin1Char(command.house)) +
                   (command.unit ? QString::number(command.unit) : QString());
    line += QLatin1Char(' ') + QLatin1String(x10::commandWord(command.command));
    if (!sent.fromOutside) {
        logLine(line);
        return;
    }
    if (command.percent) line += QStringLiteral(" %1%").arg(command.percent);
    logLine(line + QStringLiteral(" (request)"));
}

// start, stop, pause, resume and waiting, once each as the state changes.
void RotationService::logState(const RotationSnapshot& now) {
    using State = RotationController::State;
    const State state = now.state;
    if (state == m_loggedState) return;
    const State before = m_loggedState;
    m_loggedState = state;
    switch (state) {
        case State::Running:
            if (before == State::Paused) {
                logLine(QStringLiteral("resume"));
            } else if (before == State::Stopped) {
                logLine(startLine());
            }
            break;
        case State::Paused:
            logLine(now.camera ? QStringLiteral("pause: %1 stays on").arg(now.camera.name())
                               : QStringLiteral("pause"));
            break;
        case State::Waiting:
            logLine(QStringLiteral("waiting for %1 to return").arg(waitingFor()));
            break;
        case State::Stopped:
            // However it stopped (Stop, every camera skipped), nothing of
            // a wait for the adapter may outlive the rotation.
            m_recovery.end();
            logLine(QStringLiteral("stop"));
            break;
    }
}
