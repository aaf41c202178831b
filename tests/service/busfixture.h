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
#include <QStringList>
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

// How the recording port fails a command that loses the adapter.
inline constexpr char kIoError[] = "/dev/ttyUSB1: Input/output error";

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

    // Calls Send without waiting for its reply, once the service has taken
    // the call: handed to the transmitter, or refused at once. replies() has
    // the reply later.
    void send(const QString& house, int unit, const QString& command, int percent) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
            QLatin1String(rotationbus::kInterface), QStringLiteral("Send"));
        message << house << QVariant::fromValue(static_cast<short>(unit)) << command
                << QVariant::fromValue(static_cast<short>(percent));
        const int before = rotation().waitingRequests();
        const bool wasIdle = transmitter().idle();
        sendCalls.push_back(client.asyncCall(message));
        QDBusPendingCall& pending = sendCalls.back();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return pending.isFinished() || rotation().waitingRequests() > before ||
                       (wasIdle && !transmitter().idle());
            },
            5000));
    }
    // The replies of every Send, in order: "" for a command on the wire.
    std::vector<std::string> replies() {
        std::vector<std::string> result;
        for (QDBusPendingCall& pending : sendCalls) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
            result.push_back(errorOf(pending.reply()));
        }
        return result;
    }

    // The rotation rig: one action of a table, as a client, the adapter and
    // the rotation's alarms would take it:
    //   off, on          the step a timer takes (it must be armed)
    //   send A 5 dim 30  a Send, its reply kept for replies()
    //   flood N          N Sends of A5 off
    //   hold, release    a Send of B9 off stays on the wire inside its first
    //                    frame until the release: what the transmitter is
    //                    handed meanwhile waits
    //   show N           Show, its refusal kept in lastShow
    //   alert N          an alert for the configured hold
    //   alertcamera N    rotavued.conf's [alerts] names camera N
    //   SkipN            skips unit N
    //   unplug           the next command fails, and the adapter is gone
    //   fail             the next command fails
    //   anything else    a method without arguments, its refusal kept in lastRefusal
    void act(const std::string& action) {
        const QStringList words = QString::fromStdString(action).split(QLatin1Char(' '));
        const QString verb = words.at(0);
        const int number = words.size() > 1 ? words.at(1).toInt() : 0;
        if (verb == QLatin1String("off") || verb == QLatin1String("on")) {
            const bool off = verb == QLatin1String("off");
            const QString alarm = off ? QStringLiteral("Timer1") : QStringLiteral("Timer3");
            ASSERT_TRUE(clock.isActive(alarm))
                << "no " << (off ? "switch-off" : "switch-on") << " was pending";
            ASSERT_TRUE(clock.ring(alarm));
            // Held, the transmitter finishes nothing before the release.
            if (!holding) {
                EXPECT_TRUE(settle());
            }
        } else if (verb == QLatin1String("send")) {
            send(words.at(1), words.at(2).toInt(), words.at(3),
                 words.size() > 4 ? words.at(4).toInt() : 0);
            if (!holding) {
                EXPECT_TRUE(settle());
            }
        } else if (verb == QLatin1String("flood")) {
            for (int i = 0; i < number; ++i) send("A", 5, "off", 0);
        } else if (verb == QLatin1String("hold")) {
            port.holdNextLineChange();
            holding = true;
            send("B", 9, "off", 0);
            ASSERT_TRUE(port.waitUntilHeld());
        } else if (verb == QLatin1String("release")) {
            holding = false;
            port.release();
            EXPECT_TRUE(settle());
        } else if (verb == QLatin1String("show")) {
            lastShow =
                errorOf(rotationCall(QStringLiteral("Show"), {QVariant::fromValue(short(number))}));
        } else if (verb == QLatin1String("alert")) {
            ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Alert"),
                                           {QVariant::fromValue(short(number)), 0.0})),
                      "");
            EXPECT_TRUE(settle());
        } else if (verb == QLatin1String("alertcamera")) {
            rotation().setAlertCameras({number});
        } else if (verb.startsWith(QLatin1String("Skip")) && verb.size() > 4) {
            const short unit = verb.mid(4).toShort();
            ASSERT_EQ(
                errorOf(rotationCall(QStringLiteral("Skip"), {QVariant::fromValue(unit), true})),
                "")
                << action;
        } else if (verb == QLatin1String("unplug")) {
            port.failOn("setDTREnable", EIO, kIoError);
            adapterNumber = 0;
        } else if (verb == QLatin1String("fail")) {
            port.failOn("setDTREnable", EIO, kIoError);
        } else {
            lastRefusal = errorOf(rotationCall(verb));
            if (everyMethodTaken) {
                EXPECT_EQ(lastRefusal, "") << action;
            }
        }
    }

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

    // What act's actions leave: the Sends made, whether the transmitter is
    // held inside a frame, the last Show's refusal and the last method's by
    // name ("" or the error's name and message).
    std::vector<QDBusPendingCall> sendCalls;
    bool holding = false;
    std::string lastShow;
    std::string lastRefusal;
    // Whether a method act calls by name must be taken: a table that never
    // expects a refusal sets it, and a refusal fails the test.
    bool everyMethodTaken = false;
};
