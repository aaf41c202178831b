#include "rotationservice.h"

#include <QDateTime>

#include "beginchecks.h"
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
        }};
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
    for (const auto& [unit, seconds] : m_config.dwell) m_rotation.setDwell(unit, seconds);
    for (int unit : m_config.skipped) m_rotation.setSkipped(unit, true);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &RotationService::retry);
    connect(&m_rotation, &RotationController::commandSent, this, &RotationService::logCommand);
    connect(&m_rotation, &RotationController::rotationFailed, this, &RotationService::portLost);
    connect(&m_rotation, &RotationController::changed, this, &RotationService::logState);
}

QString RotationService::start() {
    if (m_rotation.everyUnitSkipped()) {
        return ::everyUnitSkipped(m_rotation.firstUnit(), m_rotation.lastUnit());
    }
    QString device = m_config.devicePath;
    int number = m_config.portNumber;
    try {
        // A path names the adapter whatever number it has now; a number is
        // pinned to the device it stands for now, which is the one a lost
        // adapter must come back as.
        if (!device.isEmpty()) {
            number = m_ports.numberOf(device);
        } else {
            device = m_ports.deviceOf(number);
        }
    } catch (const tolvar::Error& e) {
        const QString reason = QString::fromUtf8(e.what());
        logLine(QStringLiteral("failure: %1").arg(reason));
        m_rotation.reportFailure(reason);
        return reason;
    }
    m_rotation.setPort(static_cast<std::int16_t>(number));
    m_rotation.setDevice(device);
    if (m_rotation.openTransmitter() != 0) {
        const QString reason = m_rotation.lastError();
        logLine(QStringLiteral("failure: %1").arg(reason));
        m_rotation.stop();
        return reason;
    }
    m_rotation.startRotation(m_config.intervalMs);
    return {};
}

void RotationService::stop() {
    m_retry.stop();
    m_startPending = false;
    QString failure;
    if (m_rotation.stop(&failure) != 0) logLine(QStringLiteral("failure: %1").arg(failure));
}

void RotationService::launch() {
    const QString why = start();
    if (why.isEmpty()) return;
    // At boot the adapter may not be there yet: wait for it as for a lost one.
    m_startPending = true;
    m_rotation.waitForPort(why);
    m_retry.start(m_retryMs);
}

void RotationService::portLost(int, const QString& description) {
    logLine(QStringLiteral("failure: %1").arg(description));
    m_rotation.waitForPort(description);
    // The back-off starts again from 2 s only once a command has gone out:
    // an adapter that opens but fails every send is not hammered.
    m_retry.start(m_retryMs);
}

void RotationService::retry() {
    if (m_rotation.state() != RotationController::State::Waiting) return;
    QString device = m_rotation.device();
    int number = 0;
    try {
        // By path only: a different adapter that has taken the old number
        // meanwhile must never receive the commands. Only a rotation that has
        // never opened its port (the number had no device at start) waits
        // for the number itself.
        if (!device.isEmpty()) {
            number = m_ports.numberOf(device);
        } else if (m_startPending) {
            number = m_config.portNumber;
            device = m_ports.deviceOf(number);
        }
    } catch (const tolvar::Error&) {
        number = 0;
    }
    if (number > 0 && !device.isEmpty()) {
        m_rotation.setPort(static_cast<std::int16_t>(number));
        m_rotation.setDevice(device);
        if (m_rotation.openTransmitter() == 0) {
            m_retry.stop();
            // Should the send fail at once, the next wait is longer; the first
            // command that goes out brings it back to 2 s.
            m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
            logLine(QStringLiteral("back: %1 (port %2)").arg(device).arg(number));
            if (m_startPending) {
                m_startPending = false;
                m_rotation.startRotation(m_config.intervalMs);
                logLine(startLine());
            } else {
                m_rotation.retryFailedStep();
            }
            return;
        }
    }
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
    m_retry.start(m_retryMs);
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
            logLine(QStringLiteral("waiting for %1 to return").arg(m_rotation.device()));
            break;
        case State::Stopped:
            logLine(QStringLiteral("stop"));
            break;
    }
}
