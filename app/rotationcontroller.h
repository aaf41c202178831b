#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>

namespace tolvar {
class controlcm;
}

// The camera rotation: two timers that take turns. Timer1 switches the camera
// just shown off, Timer3 half a second later switches the next one on and
// hands back to Timer1 for the chosen seconds. No widgets: the window feeds it
// the unit texts and reacts to its signals.
class RotationController : public QObject {
    Q_OBJECT

public:
    explicit RotationController(tolvar::controlcm& engine, QObject* parent = nullptr);

    // The texts of the starting and ending unit boxes; each step reads them anew.
    void setUnitTexts(const QString& startText, const QString& endText);
    void setHouseCode(const QString& houseCode) { strHouseCode = houseCode.toStdString(); }
    void setPort(std::int16_t port) { intComPort = port; }

    std::int16_t port() const { return intComPort; }
    // The house code as last sent: upper-case once a command has gone out.
    QString houseCode() const { return QString::fromStdString(strHouseCode); }
    QString nextUnit() const { return QString::fromStdString(DC); }
    bool running() const { return Timer1.isActive() || Timer3.isActive(); }
    QTimer& switchOffTimer() { return Timer1; }
    QTimer& switchOnTimer() { return Timer3; }

    // Opens the transmitter on the chosen port. Returns 0 or the failure's
    // number; the rotation may run all the same, sending nothing.
    std::int16_t openTransmitter();
    QString transmitterError() const;
    // Arms the first switch-off after `intervalMs`.
    void startRotation(int intervalMs);
    // Halts both timers and closes the port. Returns 0 or a failure number
    // (with its description in `failure`) from closing the port.
    int stop(QString* failure = nullptr);

public slots:
    void switchOffTick();
    void switchOnTick();

signals:
    // A command failed mid-rotation (an adapter pulled out, say): the rotation
    // has already been stopped as stop() does.
    void rotationFailed(int number, const QString& description);

private:
    // Sends one command; on failure stops the rotation and reports it.
    bool send(const std::string& unit, std::int16_t command);
    void fail(int number, const QString& description);

    tolvar::controlcm& ctrEngine;
    QTimer Timer1;
    QTimer Timer3;
    std::int16_t intComPort = 0;
    std::string strHouseCode;
    std::string DC;
    QString m_startText;
    QString m_endText;
};
