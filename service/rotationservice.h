#pragma once

#include <QObject>
#include <QTextStream>
#include <QTimer>
#include <functional>

#include "rotationbusobject.h"
#include "rotationcontroller.h"
#include "serviceoptions.h"

namespace tolvar {
class controlcm;
}

// How the service finds its adapter: the number a device path has now, the
// device a number stands for now, and the stable name of a device. The real
// ones read sysfs and /dev; tests hand in their own.
struct PortLookup {
    // Throws tolvar::Error when the path leads to no serial port.
    std::function<int(const QString& device)> numberOf;
    // "" when no port has that number.
    std::function<QString(int number)> deviceOf;
    // The name the adapter behind `device` is found by again after a loss;
    // left out, the device itself.
    std::function<QString(const QString& device)> stableNameOf;

    static PortLookup system();
};

// rotavued's front end to the shared rotation: starts it from its options,
// logs one line per event, and when the adapter goes away waits for the same
// adapter to return (every 2 s, backing off to every 30 s), then sends the
// command that failed again and goes on. The adapter is always opened by
// its path: the one given, or for a port number the stable name of the
// device the number stood for at the start, so that another adapter that
// takes the old kernel name never receives a command.
class RotationService : public QObject, public RotationFrontEnd {
    Q_OBJECT

public:
    static constexpr int kFirstRetryMs = 2000;
    static constexpr int kLongestRetryMs = 30000;

    RotationService(ServiceConfig config, tolvar::controlcm& engine, QTextStream& log,
                    PortLookup ports = PortLookup::system(), QObject* parent = nullptr);

    RotationController& rotation() { return m_rotation; }
    RotationBusObject& busObject() { return m_bus; }
    QTimer& retryTimer() { return m_retry; }

    // RotationFrontEnd: from the options; "" or why the port would not open.
    QString start() override;
    // As the window's Stop: the camera that is on stays on, the port closes.
    void stop() override;

    // The start at launch: like start(), but a port that is not there yet
    // (at boot, say) is waited for as a lost one would be.
    void launch();
    // One attempt to reopen the adapter while waiting; the retry timer calls it.
    void retry();

private:
    void logLine(const QString& line);
    void logCommand(const QString& house, const QString& unit, std::int16_t command);
    void logRequest(const QString& house, int unit, const QString& command, int percent,
                    const QString& origin);
    void logState();
    void portLost(int number, const QString& description);
    // The path the adapter is opened by; "" when a port given by number has
    // no device behind it (yet).
    QString adapterPath() const;
    // Makes `path` the device the transmitter opens by, once it leads to a
    // serial port. Returns "" or why it does not.
    QString chooseAdapter(const QString& path);
    void stillWaiting(const QString& reason);
    // What a wait is for, as the log names it.
    QString waitingFor() const;
    void endRecovery();
    QString unitName(int unit) const;
    QString startLine() const;

    ServiceConfig m_config;
    QTextStream& m_log;
    PortLookup m_ports;
    RotationController m_rotation;
    RotationBusObject m_bus;
    QTimer m_retry;
    int m_retryMs = kFirstRetryMs;
    bool m_startPending = false;  // waiting at launch, before the port ever opened
    QString m_lastRetryFailure;   // logged once, not at every attempt
    RotationController::State m_loggedState = RotationController::State::Stopped;
};
