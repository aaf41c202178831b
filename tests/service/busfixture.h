#pragma once

// A rotation service on a private session bus (the tests run under
// dbus-run-session), driven as a client would: over a second connection,
// with the replies awaited while the service's event loop runs. The service
// drives the recording port through its transmitter's thread; its alarms
// run on a clock the tests move, so no test waits for a timer.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>
#include <QTextStream>
#include <memory>
#include <string>

#include "busnames.h"
#include "fakecounter.h"
#include "manualclock.h"
#include "recordingport.h"
#include "rotationservice.h"
#include "sentframes.h"
#include "tolvar/controlcm.h"
#include "tolvar/error.h"

// Keeps the latest announced value of every property.
class PropertiesChangedRecorder : public QObject {
    Q_OBJECT

public:
    QVariantMap latest;
    QStringList interfaces;

public slots:
    void record(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (!interfaces.contains(interface)) interfaces.append(interface);
        for (auto it = changed.begin(); it != changed.end(); ++it)
            latest.insert(it.key(), it.value());
    }
};

// How the bus names a refused request of each kind, before the reason.
inline const std::string kNotPossible = "local.rotavue.Rotation1.Error.NotPossible: ";
inline const std::string kBadArgumentError = "local.rotavue.Rotation1.Error.BadArgument: ";
inline const std::string kNoPortError = "local.rotavue.Rotation1.Error.NoPort: ";
inline const std::string kBusyError = "local.rotavue.Rotation1.Error.Busy: ";
inline const std::string kStoppingError = "local.rotavue.Rotation1.Error.Stopping: ";
inline const std::string kFailedError = "local.rotavue.Rotation1.Error.Failed: ";

// The stable link the tests name the adapter by, and the number it has.
inline const QString kAdapterLink = QStringLiteral("/dev/serial/by-id/usb-test-adapter");

class BusFixture : public testing::Test {
protected:
    // Port lookups answer from `adapterNumber` (0: the adapter is unplugged).
    PortLookup lookup() {
        return PortLookup{
            [this](const QString& device) {
                if (device != kAdapterLink || adapterNumber == 0) {
                    throw tolvar::Error(ENOENT,
                                        device.toStdString() + ": No such file or directory");
                }
                return adapterNumber;
            },
            [this](int number) { return number == adapterNumber ? kAdapterLink : QString(); },
            [](const QString& device) { return device; }};
    }

    ServiceConfig config() const {
        ServiceConfig c;
        c.devicePath = kAdapterLink;
        c.intervalMs = 5000;
        c.houseCode = QStringLiteral("A");
        c.startText = QStringLiteral("1");
        c.endText = QStringLiteral("4");
        // The tests take the steps themselves, from the designed first
        // switch-off, on a machine nothing ran on before.
        c.firstStepAtOnce = false;
        c.camerasMayBeOn = false;
        return c;
    }

    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "these tests need a session bus: run them under dbus-run-session";
        makeService(config());
    }

    void makeService(const ServiceConfig& c) { makeService(c, lookup()); }
    void makeService(const ServiceConfig& c, PortLookup ports) {
        service.reset();
        service =
            std::make_unique<RotationService>(c, engine, log, std::move(ports), *serviceClock);
        QString why;
        ASSERT_TRUE(service->busObject().registerOn(QDBusConnection::sessionBus(), &why))
            << why.toStdString();
    }

    void TearDown() override {
        // The rotation's promise, over everything that went out, whoever sent it.
        if (service) {
            const QString house = service->rotation().houseCode().toUpper();
            const int first = service->rotation().firstUnit(),
                      last = service->rotation().lastUnit();
            service.reset();
            if (house.size() == 1) {
                EXPECT_EQ(fakes::twoCamerasOn(port, house.at(0).toLatin1(), first, last), "")
                    << testing::PrintToString(fakes::commandsSent(port));
            }
        }
        service.reset();
        QDBusConnection::sessionBus().unregisterObject(QLatin1String(rotationbus::kPath));
        QDBusConnection::sessionBus().interface()->unregisterService(
            QLatin1String(rotationbus::kService));
    }

    // Calls a method as another program would and waits for the answer.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QLatin1String(rotationbus::kService),
                                           QLatin1String(rotationbus::kPath), interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
            << method.toStdString();
        // Whatever the call handed the transmitter goes out before the test looks.
        if (service) {
            EXPECT_TRUE(settle());
        }
        return pending.reply();
    }
    QDBusMessage rotationCall(const QString& method, const QVariantList& args = {}) {
        return call(QLatin1String(rotationbus::kInterface), method, args);
    }
    // The error name and message of a reply, "" for a success.
    static std::string errorOf(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ErrorMessage) return "";
        return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
    }
    QVariant property(const char* name) {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QLatin1String(rotationbus::kInterface), QLatin1String(name)});
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    RotationController& rotation() { return service->rotation(); }
    Transmitter& transmitter() { return service->transmitter(); }
    // Lets the transmitter's thread finish what it was handed.
    bool settle() { return fakes::settle(transmitter()); }
    // The rotation's steps, now: the alarm rings, and what it sends goes out.
    void switchOff() {
        EXPECT_TRUE(clock.ring(QStringLiteral("Timer1"))) << "no switch-off was pending";
        EXPECT_TRUE(settle());
    }
    void switchOn() {
        EXPECT_TRUE(clock.ring(QStringLiteral("Timer3"))) << "no switch-on was pending";
        EXPECT_TRUE(settle());
    }
    // The service's next attempt to reopen a lost adapter, now.
    void retry() {
        EXPECT_TRUE(clock.ring(QStringLiteral("retry"))) << "no retry was pending";
        EXPECT_TRUE(settle());
    }
    bool stepPending() const { return clock.isActive("Timer1") || clock.isActive("Timer3"); }
    std::vector<std::string> commands() const { return fakes::commandsSent(port); }

    fakes::FakeCounter counter{0, 625};  // a pulse takes two reads
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};
    QString logText;
    QTextStream log{&logText};
    int adapterNumber = 2;
    fakes::ManualClock clock;
    // The service's alarms: the clock the tests move, unless a fixture
    // wants them to ring in real time.
    AlarmClock* serviceClock = &clock;
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    std::unique_ptr<RotationService> service;
};
