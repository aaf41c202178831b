#include "rotationservice.h"

#include <QDateTime>

#include "stabledevicename.h"
#include "tolvar/command.h"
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
                                 PortLookup ports, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_log(log),
      m_ports(std::move(ports)),
      m_rotation(engine, this),
      m_bus(m_rotation, *this, this) {
    m_rotation.setHouseCode(m_config.houseCode);
    m_rotation.setUnitTexts(m_config.startText, m_config.endText);
    m_rotation.setPort(static_cast<std::int16_t>(m_config.portNumber));
    m_rotation.setDevice(m_config.devicePath);
    m_rotation.setInterval(m_config.intervalMs);
    m_rotation.setConfiguredDwell(m_config.dwell);
    m_rotation.setConfiguredSkipped(m_config.skipped);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &RotationService::retry);
    connect(&m_rotation, &RotationController::commandSent, this, &RotationService::logCommand);
    connect(&m_rotation, &RotationController::transmitted, this, &RotationService::logRequest);
    // While stopped a request opens the adapter as a start would: by its path.
    m_rotation.setRequestPortChooser([this] { return chooseAdapter(adapterPath()); });
    connect(&m_rotation, &RotationController::rotationFailed, this, &RotationService::portLost);
    connect(&m_rotation, &RotationController::changed, this, &RotationService::logState);
    connect(&m_rotation, &RotationController::closeFailed, this,
            [this](const QString& description) {
                logLine(QStringLiteral("failure: %1").arg(description));
            });
}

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

QString RotationService::start() {
    if (const auto refusal = m_rotation.startRefusal()) return refusal->message;
    // A number is pinned to the adapter it stands for now, by a name that
    // adapter keeps: after a loss it is that adapter that must come back.
    const QString path = adapterPath();
    if (m_config.devicePath.isEmpty() && !path.isEmpty()) {
        logLine(QStringLiteral("port %1 is %2").arg(m_config.portNumber).arg(path));
    }
    QString why = chooseAdapter(path);
    // Opens the port and starts, or says why nothing started.
    if (why.isEmpty()) why = m_rotation.start();
    if (!why.isEmpty()) {
        logLine(QStringLiteral("failure: %1").arg(why));
        m_rotation.reportFailure(why);
    }
    return why;
}

void RotationService::stop() {
    endRecovery();
    QString failure;
    if (m_rotation.stop(&failure) != 0) logLine(QStringLiteral("failure: %1").arg(failure));
}

void RotationService::endRecovery() {
    m_retry.stop();
    m_startPending = false;
    m_retryMs = kFirstRetryMs;
    m_lastRetryFailure.clear();
}

void RotationService::launch() {
    const QString why = start();
    if (why.isEmpty()) return;
    // At boot the adapter may not be there yet: wait for it as for a lost one.
    m_startPending = true;
    m_lastRetryFailure = why;
    m_rotation.waitForPort(why);
    m_retry.start(m_retryMs);
}

void RotationService::portLost(int, const QString& description) {
    logLine(QStringLiteral("failure: %1").arg(description));
    m_lastRetryFailure = description;
    m_rotation.waitForPort(description);
    // The back-off starts again from 2 s only once a command has gone out:
    // an adapter that opens but fails every send is not hammered.
    m_retry.start(m_retryMs);
}

void RotationService::stillWaiting(const QString& reason) {
    m_rotation.reportFailure(reason);
    if (reason == m_lastRetryFailure) return;
    m_lastRetryFailure = reason;
    logLine(QStringLiteral("still waiting for %1: %2").arg(waitingFor(), reason));
}

QString RotationService::waitingFor() const {
    if (!m_rotation.devicePath().isEmpty()) return m_rotation.devicePath();
    return QStringLiteral("serial port %1").arg(m_config.portNumber);
}

void RotationService::retry() {
    if (m_rotation.state() != RotationController::State::Waiting) return;
    // By the remembered path only: a different adapter that has taken the
    // old kernel name or number meanwhile must never receive the commands.
    // Only a rotation that has never opened its port waits for the number.
    const QString path = m_startPending ? adapterPath() : m_rotation.devicePath();
    QString why = chooseAdapter(path);
    if (why.isEmpty() && m_rotation.openTransmitter() != 0) why = m_rotation.lastError();
    if (!why.isEmpty()) {
        stillWaiting(why);
        m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
        m_retry.start(m_retryMs);
        return;
    }
    m_retry.stop();
    m_lastRetryFailure.clear();
    // Should the send fail at once, the next wait is longer; the first
    // command that goes out brings it back to 2 s.
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
    logLine(QStringLiteral("back: %1 (port %2)").arg(path).arg(m_rotation.port()));
    if (m_startPending) {
        m_startPending = false;
        m_rotation.startRotation();
        logLine(startLine());
    } else {
        m_rotation.retryFailedStep();
    }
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

void RotationService::logCommand(const QString& house, const QString& unit, std::int16_t command) {
    m_retryMs = kFirstRetryMs;
    logLine(
        QStringLiteral("%1%2 %3").arg(house, unit, command == tolvar::kCommandOn ? "on" : "off"));
}

void RotationService::logRequest(const QString& house, int unit, const QString& command,
                                 int percent, const QString& origin) {
    if (origin != QLatin1String("request")) return;
    QString line = house + (unit ? QString::number(unit) : QString()) + QLatin1Char(' ') + command;
    if (percent) line += QStringLiteral(" %1%").arg(percent);
    logLine(line + QStringLiteral(" (request)"));
}

// start, stop, pause, resume and waiting, once each as the state changes.
void RotationService::logState() {
    using State = RotationController::State;
    const State state = m_rotation.state();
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
            logLine(
                m_rotation.currentUnit()
                    ? QStringLiteral("pause: %1 stays on").arg(unitName(m_rotation.currentUnit()))
                    : QStringLiteral("pause"));
            break;
        case State::Waiting:
            logLine(QStringLiteral("waiting for %1 to return").arg(waitingFor()));
            break;
        case State::Stopped:
            // However it stopped (Stop, every camera skipped), nothing of
            // a wait for the adapter may outlive the rotation.
            endRecovery();
            logLine(QStringLiteral("stop"));
            break;
    }
}
