#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "beginchecks.h"

namespace tolvar {
class controlcm;
}

// The camera rotation: two timers that take turns. Timer1 switches the camera
// just shown off, Timer3 half a second later switches the next one on and
// hands back to Timer1 for the chosen seconds. No widgets: the window and the
// service feed it the unit texts and react to its signals, and both steer the
// same rotation.
//
// Beyond what the window offers, the rotation can pause (the camera on stays
// on, nothing is sent), switch to the next camera at once, give a camera its
// own seconds, leave cameras out, and wait for a lost port to return.
//
// The rules of a rotation live here, not in the front ends, so that the
// window and the service cannot disagree: when a start is refused and in
// which words, what a port that will not open means, what a stop undoes, and
// that two cameras are never on at once.
class RotationController : public QObject {
    Q_OBJECT

public:
    enum class State { Stopped, Running, Paused, Waiting };

    // Requests for other units that may wait for the transmitter at once: a
    // flood from a script can neither grow memory nor hold the cameras back
    // without bound.
    static constexpr int kMaxWaitingRequests = 16;
    // While stopped, the port opened for a request is closed after this long
    // without another, so other programs can use it.
    static constexpr int kRequestPortIdleMs = 2000;

    explicit RotationController(tolvar::controlcm& engine, QObject* parent = nullptr);
    // Requests still waiting are refused: their callers hear of it.
    ~RotationController() override;

    // The texts of the starting and ending unit boxes; each step reads them
    // anew. A step that finds them unusable (outside 1 to 16, not a number,
    // the first above the last) keeps the last usable range: a box being
    // typed into must never send a unit nobody chose.
    void setUnitTexts(const QString& startText, const QString& endText);
    void setHouseCode(const QString& houseCode);
    void setPort(std::int16_t port);
    // The device the port number stood for when it was opened; "" for none.
    void setDevice(const QString& device);
    // Opens the transmitter by this device path instead of the port number
    // ("" for the number): a front end that knows its adapter by a stable
    // link opens exactly that adapter, never whatever holds a number now.
    void setDevicePath(const QString& path);
    QString devicePath() const { return m_devicePath; }

    // The seconds each camera stays on from the next start; Seconds reports
    // them while stopped, so the configured value shows from the first moment.
    void setInterval(int intervalMs);
    // As setInterval, and a running rotation takes it from the next camera on.
    void setIntervalNow(int intervalMs);
    // Where the rotation reads the time it shows (ms since the epoch); the
    // wall clock unless a test steps its own.
    void setClock(std::function<qint64()> clock);
    qint64 now() const { return m_clock(); }

    std::int16_t port() const { return intComPort; }
    QString device() const { return m_device; }
    // The house code as last sent: upper-case once a command has gone out.
    QString houseCode() const { return QString::fromStdString(strHouseCode); }
    // The next unit to switch on, as the number text the rotation keeps.
    QString nextUnit() const { return QString::fromStdString(DC); }
    QTimer& switchOffTimer() { return Timer1; }
    QTimer& switchOnTimer() { return Timer3; }

    State state() const { return m_state; }
    // "stopped", "running", "paused" or "waiting".
    QString stateName() const;
    // The camera switched on last and not switched off since, also across a
    // Stop and a new start: 0 and "" for none. A step whose command went
    // nowhere (the port did not open) switches no camera.
    int currentUnit() const;
    QString currentHouse() const;
    // The unit the next switch-on step will switch on; 0 while stopped.
    int upcomingUnit() const;
    // When the current camera will be switched off, in ms since the epoch; 0 when not planned.
    qint64 nextSwitchMs() const { return m_nextSwitchMs; }
    // When the next camera will be switched on, in ms since the epoch; 0 when not planned.
    qint64 nextSwitchOnMs() const;
    // The running rotation's seconds, or while stopped those of the next start.
    double seconds() const { return m_intervalMs / 1000.0; }
    int firstUnit() const;
    int lastUnit() const;
    // The description of the last failure; "" when none since the last start.
    QString lastError() const { return m_lastError; }

    // Whether the transmitter's port is open, so that a command reaches it.
    bool portOpen() const { return m_portOpen; }

    // The one door to the transmitter: a command for any unit of any house,
    // sent between the rotation's own commands, one at a time in order of
    // arrival. `command` is on, off, dim or bright (any case); `unit` 1-16,
    // or 0 for dim/bright with no unit selected first; `percent` 1-100 for
    // dim/bright, 0 for on/off. While stopped the port is opened for it and
    // closed after kRequestPortIdleMs without another. Returns "" once
    // queued, or why it is refused; `done` hears later "" once the command
    // is on the wire, or the failure (which a running rotation meets as a
    // failure of its own command).
    using RequestDone = std::function<void(const QString& failure)>;
    QString request(const QString& house, int unit, const QString& command, int percent,
                    RequestDone done);
    int waitingRequests() const { return static_cast<int>(m_requests.size()); }
    // Sends the request first in line; the request timer calls it, one per
    // turn of the event loop, so a step that falls due meanwhile goes between.
    void sendNextRequest();
    QTimer& requestTimer() { return m_requestTimer; }
    QTimer& requestPortIdleTimer() { return m_requestPortIdle; }
    // Chooses the port a request opens while stopped: "" or why there is
    // none. Left out, the rotation's own port number or device path.
    void setRequestPortChooser(std::function<QString()> choose);

    // Switches to `unit` now, as a step would (the camera on off, this one
    // on), and pauses there; resume() goes on from it with the full interval.
    // Any unit of the range, skipped or not. "" or why not.
    QString show(int unit);

    // Seconds of their own for some cameras, and cameras left out. Units
    // outside the range are kept but never reached. Once a front end has
    // given its configured ones (a service's options, none for the window),
    // those set with setDwell and setSkipped last until the rotation stops,
    // and the configured ones are in force again. Configured ones given while
    // stopped apply at once, otherwise from the next stop.
    void setConfiguredDwell(const std::map<int, double>& dwell);
    void setConfiguredSkipped(const std::set<int>& skipped);
    void setDwell(int unit, double seconds);
    const std::map<int, double>& dwell() const { return m_dwell; }
    void setSkipped(int unit, bool skipped);
    const std::set<int>& skipped() const { return m_skipped; }
    bool everyUnitSkipped() const;

    // Why a start cannot be made now: the rotation has not stopped, the house
    // code or the unit range is refused, or every camera is skipped. The
    // texts are the window's; the field is the entry to correct.
    std::optional<BeginRefusal> startRefusal() const;
    // A start asked from afar (the bus, the service): "" or why nothing
    // started, a port that will not open among the reasons.
    QString start();
    // The window's Begin, as designed: a port that will not open is shown
    // through `portFailed` before any timer is armed, and the rotation runs
    // all the same, sending nothing. "" or why nothing started.
    QString begin(
        const std::function<void(std::int16_t number, const QString& description)>& portFailed);

    // Opens the transmitter on the chosen port. Returns 0 or the failure's
    // number; the rotation may run all the same, sending nothing.
    std::int16_t openTransmitter();
    QString transmitterError() const;
    // Arms the first switch-off after the interval set last. Checks nothing:
    // start() and begin() check first.
    void startRotation();
    void startRotation(int intervalMs);
    // Halts both timers and closes the port; the camera that is on stays on.
    // A rotation that was not stopped yet goes back to the configured dwell,
    // skips and seconds. Returns 0 or a failure number (with its description
    // in `failure`) from closing the port.
    int stop(QString* failure = nullptr);

    // Steering beyond Begin and Stop. Each returns "" or why it cannot act now.
    QString pause();
    QString resume();
    QString next();

    // Records a failure the front end met on its own (a device path that
    // leads nowhere), for lastError().
    void reportFailure(const QString& description);
    // From rotationFailed: instead of stopping, the rotation waits for its
    // port (see retryFailedStep). Only a front end that reopens the port asks this.
    void waitForPort(const QString& reason);
    // Sends again the command that failed, then goes on as designed.
    void retryFailedStep();

public slots:
    void switchOffTick();
    void switchOnTick();

signals:
    // A command failed mid-rotation (an adapter pulled out, say): the timers
    // are halted and the port closed already; afterwards the rotation is
    // stopped, unless a handler called waitForPort().
    void rotationFailed(int number, const QString& description);
    // A command went out: house letter, unit text and command code.
    void commandSent(const QString& house, const QString& unit, std::int16_t command);
    // Every command that went out, the rotation's own (origin "rotation") and
    // requested ones ("request"): command "on", "off", "dim" or "bright",
    // percent as asked (0 for on and off), unit 0 for none.
    void transmitted(const QString& house, int unit, const QString& command, int percent,
                     const QString& origin);
    // Something that the state accessors report has changed.
    void changed();
    // Closing the port failed where the caller could not be told (after a
    // failed command, or a rotation that stopped by itself).
    void closeFailed(const QString& description);

private:
    enum class Step { None, SwitchOff, SwitchOn };
    // What became of a command: out on the wire, nowhere (the port is shut,
    // so the engine sent nothing), or failed (the rotation has stopped).
    enum class Sent { Out, Nowhere, Failed };
    struct UnitRange {
        double start = 0;
        double end = 0;
    };
    struct Camera {
        std::string house;  // upper case, as sent
        std::string unit;   // the unit text as sent
    };

    struct Request {
        std::string house;  // upper case
        int unit;
        std::int16_t command;
        QString commandName;  // lower case
        int percent;
        RequestDone done;
    };

    // The request as it will be sent, or why it is refused.
    static QString checkRequest(const QString& house, int unit, const QString& command, int percent,
                                Request& request);
    // Why an On for a rotating camera is refused while the rotation runs; "" otherwise.
    QString cameraRefusal(const Request& request) const;
    QString waitingRefusal() const;
    // Sends one request now: "" or the failure.
    QString sendRequest(const Request& request);
    QString requestFailed(int number, const QString& description);
    // A request to one of the rotation's cameras changes which camera is on.
    void trackRequestedCamera(const Request& request);
    void refuseWaitingRequests(const QString& reason);
    void closeIdleRequestPort();
    // comport, device and Init, touching nothing else: 0 or the failure's number.
    std::int16_t openPort();
    // How late the step that fires now is because a request held the
    // transmitter: the steps after it keep their schedule.
    qint64 lateness(qint64 dueMs) const;
    // Sends one command; on failure stops the rotation and reports it.
    Sent send(std::string& house, const std::string& unit, std::int16_t command, Step step);
    void fail(int number, const QString& description);
    void halt();
    int closePort(QString* failure);
    void setState(State state);
    // What a rotation that stops leaves for the next start.
    void endRotation();
    void armSwitchOff(int intervalMs);
    void armSwitchOn(int delayMs);
    // The unit texts when usable, otherwise the range read at the last step.
    UnitRange range() const;
    void readRange();
    bool isCameraOn(const std::string& house, double unit) const;
    int intervalFor(double unit) const;
    bool isSkipped(double unit) const;
    void stopWithEveryUnitSkipped();
    // The designed "camera before DC", stepping back past skipped cameras.
    double unitToSwitchOff() const;

    tolvar::controlcm& ctrEngine;
    QTimer Timer1;
    QTimer Timer3;
    std::int16_t intComPort = 0;
    std::string strHouseCode;
    std::string DC;
    QString m_startText;
    QString m_endText;
    QString m_device;
    QString m_devicePath;
    QString m_lastError;
    State m_state = State::Stopped;
    std::function<qint64()> m_clock;
    int m_intervalMs;
    int m_configuredIntervalMs;
    UnitRange m_range;
    std::optional<Camera> m_cameraOn;
    bool m_portOpen = false;
    qint64 m_nextSwitchMs = 0;
    qint64 m_switchOnMs = 0;
    // How late a request made the last switch-off: made up by the
    // switch-off after the next On, so the schedule holds.
    qint64 m_lateCarriedMs = 0;
    // Where a pause stood when a request failed under it.
    Step m_pausedStepAtFailure = Step::None;
    Step m_pausedStep = Step::None;
    Step m_failedStep = Step::None;
    bool m_failedWhilePaused = false;
    std::map<int, double> m_dwell;
    std::set<int> m_skipped;
    std::deque<Request> m_requests;
    QTimer m_requestTimer;
    QTimer m_requestPortIdle;
    std::function<QString()> m_requestPortChooser;
    // A request went out since the step now due was armed.
    bool m_requestSinceArm = false;
    // Nothing until a front end gives them: then a stop goes back to them.
    std::optional<std::map<int, double>> m_configuredDwell;
    std::optional<std::set<int>> m_configuredSkipped;
};
