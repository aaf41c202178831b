#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

#include "busnames.h"
#include "bustypes.h"
#include "rotationfrontend.h"
#include "rotationsnapshot.h"

class QDBusAbstractAdaptor;
class FrameStore;
class RotationController;
struct RotationEvent;

// The rotation on the session bus: local.rotavue.Rotation1 at
// /local/rotavue/Rotation. The session bus admits only the same user; no
// method takes a path or any text that reaches a file or a device, so the bus
// steers the rotation but never chooses what is opened.
//
// What the bus sees is the adaptor generated from
// dbus/local.rotavue.Rotation1.xml; it calls the methods below and reads the
// properties below by their bus names. A member added to the XML needs its
// method (the build fails without it) or its property here (a test fails
// without it); a signal here with the XML's name and arguments is relayed.
class RotationBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(QString HouseCode READ houseCode)
    Q_PROPERTY(short CurrentUnit READ currentUnit)
    Q_PROPERTY(short NextUnit READ nextUnit)
    Q_PROPERTY(qlonglong NextSwitch READ nextSwitch)
    Q_PROPERTY(qlonglong NextSwitchOn READ nextSwitchOn)
    Q_PROPERTY(double Seconds READ seconds)
    Q_PROPERTY(short FirstUnit READ firstUnit)
    Q_PROPERTY(short LastUnit READ lastUnit)
    Q_PROPERTY(short Port READ port)
    Q_PROPERTY(QString Device READ device)
    Q_PROPERTY(QString LastError READ lastError)
    Q_PROPERTY(UnitSeconds Dwell READ dwell)
    Q_PROPERTY(QList<short> Skipped READ skipped)
    Q_PROPERTY(short Alert READ alertUnit)
    Q_PROPERTY(qlonglong AlertUntil READ alertUntil)
    Q_PROPERTY(QString Mqtt READ mqtt)
    Q_PROPERTY(QString Video READ video)

public:
    RotationBusObject(RotationController& rotation, RotationFrontEnd& frontEnd,
                      QObject* parent = nullptr);

    // Exports the object and takes the bus name. False, with the reason in
    // `why`, when there is no bus or another rotation holds the name.
    bool registerOn(QDBusConnection bus, QString* why = nullptr);

    QString state() const;
    QString houseCode() const;
    short currentUnit() const;
    short nextUnit() const;
    qlonglong nextSwitch() const;
    qlonglong nextSwitchOn() const;
    double seconds() const;
    short firstUnit() const;
    short lastUnit() const;
    short port() const;
    QString device() const;
    QString lastError() const;
    UnitSeconds dwell() const;
    QList<short> skipped() const;
    short alertUnit() const;
    qlonglong alertUntil() const;
    // "off" unless a front end speaks MQTT: then "connecting", "connected"
    // or "failed: <reason>".
    QString mqtt() const { return m_mqtt; }
    void setMqtt(const QString& status);
    // "off" unless a front end captures the video: then "capturing" or
    // "waiting: <reason>"; `pictures` are what Snapshot reads (none: off).
    QString video() const { return m_video; }
    void setVideo(const QString& state, const FrameStore* pictures);

    // The interface's methods. A refusal is the error reply its kind names
    // (errornames.h) when the bus called; called from C++ it does nothing.
    void Start();
    void Stop();
    void Next();
    void Pause();
    void Resume();
    // 0 seconds returns the unit to the common seconds.
    void SetDwell(short unit, double seconds);
    void Skip(short unit, bool skipped);
    // Replies once the command is on the wire, or with why it could not go.
    void Send(const QString& house, short unit, const QString& command, short percent);
    // Replies once the camera is switched, or with why it was not.
    void Show(short unit);
    // Replies at once: the alert is heard (acted on while the rotation runs).
    void Alert(short unit, double seconds);
    // The camera's latest picture of its own, as JPEG.
    QByteArray Snapshot(short unit);

signals:
    void CommandSent(const QString& house, short unit, const QString& command, short percent,
                     const QString& origin);

private:
    // The checks of SetDwell and Skip: none or why not.
    Refusal checkUnit(int unit) const;
    static Refusal checkDwellSeconds(double seconds);
    // Replies with the error of the refusal's kind, if any.
    void refuseIf(const Refusal& reason);
    // When the bus called: the reply waits for what `answer` hears later.
    std::function<void(const Refusal& failure)> delayedReply();
    void announceSent(const RotationEvent& sent);
    // The rotation now: what the properties read.
    const RotationSnapshot& now() const;
    // A property of the interface and its bus name, found once.
    struct BusProperty {
        QMetaProperty property;
        QString name;
    };
    const std::vector<BusProperty>& busProperties() const;
    // Every property of the interface, read as the bus reads it, in the order of busProperties().
    std::vector<QVariant> read(const RotationSnapshot& now) const;
    void announceChanges(const RotationSnapshot& now);

    QDBusAbstractAdaptor* m_adaptor;
    RotationController& m_rotation;
    RotationFrontEnd& m_frontEnd;
    QDBusConnection m_bus;
    // What was announced last, in the order of busProperties().
    std::vector<QVariant> m_announced;
    // While read() reads: the snapshot it reads.
    mutable const RotationSnapshot* m_reading = nullptr;
    mutable std::vector<BusProperty> m_busProperties;
    mutable RotationSnapshot m_live;
    QString m_mqtt = QStringLiteral("off");
    QString m_video = QStringLiteral("off");
    const FrameStore* m_pictures = nullptr;
};
