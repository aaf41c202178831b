#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "busnames.h"

class RotationController;

// The unit -> seconds map of the Dwell property (a{nd} on the bus).
using UnitSeconds = QMap<short, double>;
Q_DECLARE_METATYPE(UnitSeconds)

// What differs between the front ends: how a rotation starts (the window's
// Begin reads its boxes, the service its options) and what Stop leaves behind.
class RotationFrontEnd {
public:
    virtual ~RotationFrontEnd() = default;
    // Starts as Begin does. Returns "" or why it could not.
    virtual QString start() = 0;
    virtual void stop() = 0;
};

// The rotation on the session bus: local.rotavue.Rotation1 at
// /local/rotavue/Rotation (dbus/local.rotavue.Rotation1.xml). The session bus
// admits only the same user; no method takes a path or any text that reaches
// a file or a device, so the bus steers the rotation but never chooses what
// is opened.
class RotationBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.rotavue.Rotation1")
    Q_PROPERTY(QString State READ state SCRIPTABLE true)
    Q_PROPERTY(QString HouseCode READ houseCode SCRIPTABLE true)
    Q_PROPERTY(short CurrentUnit READ currentUnit SCRIPTABLE true)
    Q_PROPERTY(short NextUnit READ nextUnit SCRIPTABLE true)
    Q_PROPERTY(qlonglong NextSwitch READ nextSwitch SCRIPTABLE true)
    Q_PROPERTY(double Seconds READ seconds SCRIPTABLE true)
    Q_PROPERTY(short FirstUnit READ firstUnit SCRIPTABLE true)
    Q_PROPERTY(short LastUnit READ lastUnit SCRIPTABLE true)
    Q_PROPERTY(short Port READ port SCRIPTABLE true)
    Q_PROPERTY(QString Device READ device SCRIPTABLE true)
    Q_PROPERTY(QString LastError READ lastError SCRIPTABLE true)
    Q_PROPERTY(UnitSeconds Dwell READ dwell SCRIPTABLE true)
    Q_PROPERTY(QList<short> Skipped READ skipped SCRIPTABLE true)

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
    double seconds() const;
    short firstUnit() const;
    short lastUnit() const;
    short port() const;
    QString device() const;
    QString lastError() const;
    UnitSeconds dwell() const;
    QList<short> skipped() const;

public slots:
    Q_SCRIPTABLE void Start();
    Q_SCRIPTABLE void Stop();
    Q_SCRIPTABLE void Next();
    Q_SCRIPTABLE void Pause();
    Q_SCRIPTABLE void Resume();
    // 0 seconds returns the unit to the common seconds.
    Q_SCRIPTABLE void SetDwell(short unit, double seconds);
    Q_SCRIPTABLE void Skip(short unit, bool skipped);

private:
    // The checks of SetDwell and Skip: "" or why not.
    QString checkUnit(int unit) const;
    static QString checkDwellSeconds(double seconds);
    // Replies with the NotPossible error when `reason` is not empty.
    void refuseIf(const QString& reason);
    QVariantMap properties() const;
    void announceChanges();

    RotationController& m_rotation;
    RotationFrontEnd& m_frontEnd;
    QDBusConnection m_bus;
    QVariantMap m_announced;
};
