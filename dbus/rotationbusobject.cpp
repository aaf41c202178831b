#include "rotationbusobject.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMetaProperty>

#include "beginchecks.h"
#include "errornames.h"
#include "framestore.h"
#include "rotation1adaptor.h"
#include "rotationcontroller.h"
#include "transmitter.h"

RotationBusObject::RotationBusObject(RotationController& rotation, RotationFrontEnd& frontEnd,
                                     QObject* parent)
    : QObject(parent),
      m_adaptor(new Rotation1Adaptor(this)),
      m_rotation(rotation),
      m_frontEnd(frontEnd),
      m_bus(QString()) {
    qDBusRegisterMetaType<UnitSeconds>();
    m_announced = read(m_rotation.snapshot());
    connect(&m_rotation, &RotationController::changed, this, &RotationBusObject::announceChanges);
    connect(&m_rotation, &RotationController::happened, this, &RotationBusObject::announceSent);
}

// The object is exported before the name is requested, so a client that sees the name appear finds
// the object behind it. The connection is stored last, which keeps a refused instance from sending
// PropertiesChanged.
bool RotationBusObject::registerOn(QDBusConnection bus, QString* why) {
    auto refuse = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!bus.isConnected()) return refuse(tr("no session bus: %1").arg(bus.lastError().message()));
    if (!bus.registerObject(QLatin1String(rotationbus::kPath), this,
                            QDBusConnection::ExportAdaptors)) {
        return refuse(tr("%1 is taken on this connection").arg(QLatin1String(rotationbus::kPath)));
    }
    // Never queue for the name or take it over: two rotations on one
    // transmitter would garble each other's frames.
    const auto reply = bus.interface()->registerService(
        QLatin1String(rotationbus::kService), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // A valid reply is not enough: the bus also answers validly when the name is already owned, so
    // anything but ServiceRegistered is a refusal. The path is then released again, which lets a
    // later attempt on this connection export it.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(QLatin1String(rotationbus::kPath));
        return refuse(tr("another rotation holds %1 on this session bus")
                          .arg(QLatin1String(rotationbus::kService)));
    }
    m_bus = bus;
    return true;
}

const RotationSnapshot& RotationBusObject::now() const {
    if (m_reading) return *m_reading;
    // A property read alone, by the bus's Get.
    m_live = m_rotation.snapshot();
    return m_live;
}

QString RotationBusObject::state() const { return now().stateName(); }
QString RotationBusObject::houseCode() const { return now().houseCode; }
short RotationBusObject::currentUnit() const { return static_cast<short>(now().camera.unit); }
short RotationBusObject::nextUnit() const { return static_cast<short>(now().nextUnit); }
qlonglong RotationBusObject::nextSwitch() const { return now().switchOffMs; }
qlonglong RotationBusObject::nextSwitchOn() const { return now().nextOnMs(); }
double RotationBusObject::seconds() const { return now().seconds; }
short RotationBusObject::firstUnit() const { return static_cast<short>(now().firstUnit); }
short RotationBusObject::lastUnit() const { return static_cast<short>(now().lastUnit); }
short RotationBusObject::port() const { return now().port; }
QString RotationBusObject::device() const { return now().device; }
QString RotationBusObject::lastError() const { return now().lastError; }

UnitSeconds RotationBusObject::dwell() const {
    UnitSeconds result;
    for (const auto& [unit, seconds] : now().dwell)
        result.insert(static_cast<short>(unit), seconds);
    return result;
}

QList<short> RotationBusObject::skipped() const {
    QList<short> result;
    for (int unit : now().skipped) result.append(static_cast<short>(unit));
    return result;
}

short RotationBusObject::alertUnit() const { return static_cast<short>(now().alertUnit); }
qlonglong RotationBusObject::alertUntil() const { return now().alertUntilMs; }

void RotationBusObject::setVideo(const QString& state, const FrameStore* pictures) {
    m_video = state;
    m_pictures = pictures;
    announceChanges(m_rotation.snapshot());
}

QByteArray RotationBusObject::Snapshot(short unit) {
    const x10::UnitCode camera{m_rotation.plan().houseLetter(), unit};
    if (!m_pictures) {
        refuseIf({RefusalKind::NotNow, tr("Nothing captures the cameras' video: give rotavued.conf "
                                          "a [video] section.")});
        return {};
    }
    if (!m_pictures->isCamera(camera)) {
        refuseIf({RefusalKind::BadArgument,
                  tr("%1 is not one of the cameras.").arg(QString::fromStdString(camera.text()))});
        return {};
    }
    const auto frame = m_pictures->latest(FrameSource{camera});
    if (!frame) {
        refuseIf({RefusalKind::NotNow, QString::fromStdString(noPictureYet(camera))});
        return {};
    }
    return QByteArray(frame->bytes->data(), static_cast<qsizetype>(frame->bytes->size()));
}

void RotationBusObject::setMqtt(const QString& status) {
    m_mqtt = status;
    announceChanges(m_rotation.snapshot());
}

Refusal RotationBusObject::checkUnit(int unit) const {
    if (unit < m_rotation.firstUnit() || unit > m_rotation.lastUnit()) {
        return unitOutsideRotation(unit, m_rotation.firstUnit(), m_rotation.lastUnit());
    }
    return {};
}

Refusal RotationBusObject::checkDwellSeconds(double seconds) {
    if (seconds == 0 || secondsMs(seconds)) return {};
    return secondsRefusal();
}

void RotationBusObject::announceSent(const RotationEvent& sent) {
    if (sent.kind != RotationEvent::Kind::CommandSent) return;
    const x10::UnitCommand& command = sent.command;
    emit CommandSent(QString(QLatin1Char(command.house)), static_cast<short>(command.unit),
                     QLatin1String(x10::commandWord(command.command)),
                     static_cast<short>(command.percent),
                     sent.fromOutside ? QStringLiteral("request") : QStringLiteral("rotation"));
}

std::function<void(const Refusal&)> RotationBusObject::delayedReply() {
    if (!calledFromDBus()) return {};
    // The reply waits; meanwhile the event loop runs the rotation and takes further calls.
    setDelayedReply(true);
    return [bus = connection(), call = message()](const Refusal& failure) {
        bus.send(failure.isEmpty()
                     ? call.createReply()
                     : call.createErrorReply(QLatin1String(rotationbus::errorName(failure.kind)),
                                             failure.text));
    };
}

void RotationBusObject::Start() {
    // The rotation's state answers before any entry of the front end is read.
    if (const auto refusal = m_rotation.startRefusal();
        refusal && refusal->field == BeginField::Rotation) {
        refuseIf(refusal->refusal());
        return;
    }
    m_frontEnd.start(delayedReply());
}

void RotationBusObject::Stop() { m_frontEnd.stop(); }
void RotationBusObject::Next() { refuseIf(m_rotation.next()); }
void RotationBusObject::Pause() { refuseIf(m_rotation.pause()); }
void RotationBusObject::Resume() { refuseIf(m_rotation.resume()); }

void RotationBusObject::SetDwell(short unit, double seconds) {
    Refusal reason = checkUnit(unit);
    if (!reason) reason = checkDwellSeconds(seconds);
    if (!reason) m_rotation.setDwell(unit, seconds);
    refuseIf(reason);
}

void RotationBusObject::Skip(short unit, bool skipped) {
    Refusal reason = checkUnit(unit);
    if (!reason) reason = m_rotation.setSkipped(unit, skipped);
    refuseIf(reason);
}

void RotationBusObject::Send(const QString& house, short unit, const QString& command,
                             short percent) {
    auto reply = delayedReply();
    const Refusal why = m_rotation.request(house, unit, command, percent, reply);
    if (why && reply) reply(why);
}

void RotationBusObject::Show(short unit) {
    auto reply = delayedReply();
    const Refusal why = m_rotation.show(unit, reply);
    if (why && reply) reply(why);
}

void RotationBusObject::Alert(short unit, double seconds) {
    refuseIf(m_rotation.alert(unit, seconds));
}

void RotationBusObject::refuseIf(const Refusal& reason) {
    if (reason.isEmpty() || !calledFromDBus()) return;
    sendErrorReply(QLatin1String(rotationbus::errorName(reason.kind)), reason.text);
}

// The adaptor's properties are the XML's, so nothing the interface has is
// left out of PropertiesChanged and nothing else gets in. Each is read from
// this object directly, found once with its name: the adaptor would look it
// up by name at every read.
const std::vector<RotationBusObject::BusProperty>& RotationBusObject::busProperties() const {
    if (m_busProperties.empty()) {
        const QMetaObject* adaptor = m_adaptor->metaObject();
        for (int i = adaptor->propertyOffset(); i < adaptor->propertyCount(); ++i) {
            const int own = metaObject()->indexOfProperty(adaptor->property(i).name());
            const QMetaProperty property = metaObject()->property(own);
            m_busProperties.push_back({property, QLatin1String(property.name())});
        }
    }
    return m_busProperties;
}

std::vector<QVariant> RotationBusObject::read(const RotationSnapshot& now) const {
    // Every getter reads this one snapshot, not one of its own each.
    m_reading = &now;
    std::vector<QVariant> values;
    values.reserve(busProperties().size());
    for (const BusProperty& bus : busProperties()) values.push_back(bus.property.read(this));
    m_reading = nullptr;
    return values;
}

// One PropertiesChanged signal with every property that differs from what
// was last announced. Compared in place, by position: the rotation tells at
// least twice a step, and a map of every property by its name allocated each
// key and each node at every tell, bus or no bus.
void RotationBusObject::announceChanges(const RotationSnapshot& snapshot) {
    const bool onBus = m_bus.isConnected();
    const std::vector<BusProperty>& properties = busProperties();
    QVariantMap changedValues;
    m_reading = &snapshot;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        QVariant value = properties[i].property.read(this);
        if (value == m_announced[i]) continue;
        if (onBus) changedValues.insert(properties[i].name, value);
        m_announced[i] = std::move(value);
    }
    m_reading = nullptr;
    if (changedValues.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(rotationbus::kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(rotationbus::kInterface) << changedValues << QStringList();
    m_bus.send(signal);
}
