#pragma once

#include <QObject>
#include <QTextStream>
#include <functional>
#include <memory>

#include "alarmclock.h"
#include "portrecovery.h"
#include "rotationbusobject.h"
#include "rotationcontroller.h"
#include "rotationfrontend.h"
#include "rotationstack.h"
#include "serviceoptions.h"
#include "transmitter.h"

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
// step that failed again and goes on. The adapter is always opened by its
// path: the one given, or for a port number the stable name of the device
// the number stood for at the start, so that another adapter that takes the
// old kernel name never receives a command.
class RotationService : public QObject, public RotationFrontEnd {
    Q_OBJECT

public:
    RotationService(ServiceConfig config, tolvar::controlcm& engine, QTextStream& log,
                    PortLookup ports = PortLookup::system(),
                    AlarmClock& clock = QtAlarmClock::instance(), QObject* parent = nullptr);
    ~RotationService() override;

    Transmitter& transmitter() { return m_transmitter; }
    RotationController& rotation() { return m_rotation; }
    RotationBusObject& busObject() { return m_bus; }

    // RotationFrontEnd: from the options; `done` hears none or why the port would not open.
    void start(std::function<void(const Refusal& why)> done) override;
    // As the window's Stop: the camera that is on stays on, the port closes.
    void stop() override;

    // The start at launch: like start(), but a port that is not there yet
    // (at boot, say) is waited for as a lost one would be.
    void launch();
    // For the end (SIGTERM): what is on the wire finishes whole, every
    // waiting command hears that rotavued is stopping, nothing else goes out,
    // the rotation stops and the port closes; then `done`.
    void shutDown(std::function<void()> done);

private:
    void logLine(const QString& line);
    void logEvent(const RotationEvent& event);
    void logSent(const RotationEvent& sent);
    void logState(const RotationSnapshot& now);
    // The path the adapter is opened by; "" when a port given by number has
    // no device behind it (yet).
    QString adapterPath() const;
    // Makes `path` the device the transmitter opens by, once it leads to a
    // serial port. Returns "" or why it does not.
    QString chooseAdapter(const QString& path);
    // What a wait is for, as the log names it.
    QString waitingFor() const;
    QString unitName(int unit) const;
    QString startLine() const;

    ServiceConfig m_config;
    QTextStream& m_log;
    PortLookup m_ports;
    RotationStack m_stack;
    Transmitter& m_transmitter;
    RotationController& m_rotation;
    RotationBusObject m_bus;
    PortRecovery m_recovery;
    RotationController::State m_loggedState = RotationController::State::Stopped;
};
