#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>
#include <set>
#include <string>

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
class RotationController : public QObject {
    Q_OBJECT

public:
    enum class State { Stopped, Running, Paused, Waiting };

    explicit RotationController(tolvar::controlcm& engine, QObject* parent = nullptr);

    // The texts of the starting and ending unit boxes; each step reads them anew.
    void setUnitTexts(const QString& startText, const QString& endText);
    void setHouseCode(const QString& houseCode);
    void setPort(std::int16_t port);
    // The device the port number stood for when it was opened; "" for none.
    void setDevice(const QString& device);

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
    // The unit switched on last and not switched off since; 0 for none.
    int currentUnit() const { return m_currentUnit; }
    // The unit the next switch-on step will switch on; 0 while stopped.
    int upcomingUnit() const;
    // When the current camera will be switched off, in ms since the epoch; 0 when not planned.
    qint64 nextSwitchMs() const { return m_nextSwitchMs; }
    double seconds() const { return m_intervalMs / 1000.0; }
    int firstUnit() const;
    int lastUnit() const;
    // The description of the last failure; "" when none since the last start.
    QString lastError() const { return m_lastError; }

    // Seconds of their own for some cameras, and cameras left out. Units
    // outside the range are kept but never reached.
    void setDwell(int unit, double seconds);
    const std::map<int, double>& dwell() const { return m_dwell; }
    void setSkipped(int unit, bool skipped);
    const std::set<int>& skipped() const { return m_skipped; }
    bool everyUnitSkipped() const;

    // Opens the transmitter on the chosen port. Returns 0 or the failure's
    // number; the rotation may run all the same, sending nothing.
    std::int16_t openTransmitter();
    QString transmitterError() const;
    // Arms the first switch-off after `intervalMs`.
    void startRotation(int intervalMs);
    // Halts both timers and closes the port. Returns 0 or a failure number
    // (with its description in `failure`) from closing the port.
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
    // Something that the state accessors report has changed.
    void changed();

private:
    enum class Step { None, SwitchOff, SwitchOn };

    // Sends one command; on failure stops the rotation and reports it.
    bool send(const std::string& unit, std::int16_t command, Step step);
    void fail(int number, const QString& description);
    void halt();
    int closePort(QString* failure);
    void setState(State state);
    void armSwitchOff(int intervalMs);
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
    QString m_lastError;
    State m_state = State::Stopped;
    int m_intervalMs;
    int m_currentUnit = 0;
    qint64 m_nextSwitchMs = 0;
    Step m_pausedStep = Step::None;
    Step m_failedStep = Step::None;
    bool m_failedWhilePaused = false;
    std::map<int, double> m_dwell;
    std::set<int> m_skipped;
};
