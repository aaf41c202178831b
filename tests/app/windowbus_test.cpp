// The window's rotation seen and steered from outside: the line under the
// controls says what is on, and the bus starts and stops the rotation as the
// buttons would. The bus tests run on a private session bus (dbus-run-session).

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <fstream>

#include "busnames.h"
#include "casename.h"
#include "formfixture.h"

namespace {

using StatusLine = FormFixture;

// The clock the window reads, stepped by hand from noon of a fixed day.
class SteppedStatusLine : public FormFixture {
protected:
    qint64 noon = QDateTime(QDate(2026, 3, 2), QTime(12, 0, 0)).toMSecsSinceEpoch();

    void SetUp() override {
        clock.setNow(noon);
        FormFixture::SetUp();
    }
    void at(int secondsAfterNoon, int ms = 0) { clock.setNow(noon + secondsAfterNoon * 1000 + ms); }
    std::string line() { return child<QLabel>("Label7")->text().toStdString(); }
};

// When the next camera comes on, from the clock at each step: the switch-off
// after the camera's seconds, its Off's 640 ms on the wire, and the switch-on
// half a second after that.
TEST_F(SteppedStatusLine, SaysWhenTheNextCameraComesOn) {
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    EXPECT_EQ(line(), "A1 follows at 12:00:06.");
    at(5, 200);  // the switch-off tick comes late
    switchOff();
    EXPECT_EQ(line(), "A1 follows at 12:00:05.");
    at(5, 900);
    switchOn();
    EXPECT_EQ(line(), "Camera A1 is on. A2 follows at 12:00:12.");
    at(7);
    ASSERT_EQ(form->rotation().pause(), "");
    EXPECT_EQ(line(), "Camera A1 is on. The rotation is paused.");
    at(30);
    ASSERT_EQ(form->rotation().resume(), "");
    EXPECT_EQ(line(), "Camera A1 is on. A2 follows at 12:00:36.");
    // A camera with seconds of its own.
    form->rotation().setDwell(2, 12.5);
    at(35);
    switchOff();
    at(35, 500);
    switchOn();
    EXPECT_EQ(line(), "Camera A2 is on. A3 follows at 12:00:49.");
    // Paused between the Off and the On, then resumed: half a second more.
    at(48);
    switchOff();
    ASSERT_EQ(form->rotation().pause(), "");
    at(50);
    ASSERT_EQ(form->rotation().resume(), "");
    EXPECT_EQ(line(), "A3 follows at 12:00:50.");
}

// The window shares the rotation, alerts included: the line says which
// camera an alert holds, and the rotation's own line comes back after it.
TEST_F(SteppedStatusLine, SaysWhichCameraAnAlertHolds) {
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    at(5);
    switchOff();
    at(5, 500);
    switchOn();
    at(7);
    ASSERT_EQ(form->rotation().alert(3, 10), "");
    ASSERT_TRUE(settle());  // A1 off
    at(7, 500);
    switchOn();  // A3 on
    EXPECT_EQ(line(), "Camera A3 is on. alert: A3");
    at(17);
    ASSERT_TRUE(clock.ring("AlertTimer"));
    ASSERT_TRUE(settle());  // A3 off
    at(17, 500);
    switchOn();  // A1 back, with its full seconds
    EXPECT_EQ(line(), "Camera A1 is on. A2 follows at 12:00:24.");
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"Off 3", "On 1", "Off 1", "On 3", "Off 3", "On 1"}));
}

TEST_F(StatusLine, SaysWhatIsOnAndWhatFollowsWhileRotating) {
    QLabel* line = child<QLabel>("Label7");
    const QString designed = line->text();
    const QPoint designedPlace = line->pos();
    fill("5", "a", "1", "3");
    choosePort(0);
    begin();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^A1 follows at \\d\\d:\\d\\d:\\d\\d\\.$"))
                    .match(line->text())
                    .hasMatch())
        << line->text().toStdString();
    switchOff();
    switchOn();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Camera A1 is on\\. A2 follows at \\d\\d:\\d\\d:\\d\\d\\.$"))
                    .match(line->text())
                    .hasMatch())
        << line->text().toStdString();
    EXPECT_EQ(line->pos(), designedPlace);
    button("cmdStop")->click();
    EXPECT_EQ(line->text(), designed);
}

class WindowOnTheBus : public FormFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "these tests need a session bus: run them under dbus-run-session";
        bus = QDBusConnection::sessionBus();
        FormFixture::SetUp();
        ASSERT_TRUE(form->onBus());
    }
    void TearDown() override {
        FormFixture::TearDown();
        QDBusConnection::sessionBus().unregisterObject(QLatin1String(rotationbus::kPath));
        QDBusConnection::sessionBus().interface()->unregisterService(
            QLatin1String(rotationbus::kService));
    }
    // As rotavuectl would call it: from another connection, waiting for the answer.
    QDBusMessage send(const char* interface, const char* method, const QVariantList& args) {
        QDBusConnection client =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "window-client");
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
            QLatin1String(interface), QLatin1String(method));
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
        return pending.reply();
    }
    std::string call(const char* method, const QVariantList& args = {}) {
        const QDBusMessage reply = send(rotationbus::kInterface, method, args);
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toStdString() : "";
    }
    QVariant property(const char* name) {
        const QDBusMessage reply =
            send("org.freedesktop.DBus.Properties", "Get",
                 {QLatin1String(rotationbus::kInterface), QLatin1String(name)});
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }
};

TEST_F(WindowOnTheBus, StartAndStopActAsTheButtons) {
    fill("5", "A", "1", "2");
    choosePort(1);
    EXPECT_EQ(call("Start"), "");
    EXPECT_EQ(buttonStates(), "-E-");
    EXPECT_TRUE(clock.isActive("Timer1"));
    switchOff();
    switchOn();
    EXPECT_EQ(call("Stop"), "");
    EXPECT_EQ(buttonStates(), "E-E");
    EXPECT_FALSE(timersArmed());
    // Stop answers at once; the port closes on the transmitter's thread after.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 2", "On 1"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowOnTheBus, ARefusedStartIsTheBusErrorNotAMessageBox) {
    const struct {
        const char* house;
        const char* seconds;
        bool portChosen;
        const char* reason;
    } cases[] = {
        {"A", "5", false, "Choose a Com Port first."},
        {"Q", "5", true, "The House Code must be one letter from A to P."},
        {"A", "abc", true, "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    };
    for (const auto& c : cases) {
        fill(c.seconds, c.house, "1", "2");
        if (c.portChosen) choosePort(0);
        EXPECT_EQ(call("Start"), c.reason);
        EXPECT_FALSE(timersArmed());
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(port.calls().empty());
}

struct PortFailure {
    const char* name;
    int number;
    const char* description;
};

void PrintTo(const PortFailure& row, std::ostream* os) { *os << row.name; }

const PortFailure kPortFailures[] = {
    {"Busy", EBUSY, "/dev/ttyUSB0: Device or resource busy: another program is using the port"},
    {"Missing", TOLVAR_ERR_NO_PORT, "no serial port 2 on this computer"},
    {"NoPermission", EACCES, "/dev/ttyUSB0: Permission denied"},
};

class WindowStartWithAFailingPort : public WindowOnTheBus,
                                    public testing::WithParamInterface<PortFailure> {};

// Unlike Begin, nobody sits at the window to see a rotation that sends
// nothing: the caller gets the reason, and nothing starts.
TEST_P(WindowStartWithAFailingPort, IsRefusedWithTheReasonAndStartsNothing) {
    port.failOn("setPortOpen", GetParam().number, GetParam().description);
    fill("5", "A", "1", "2");
    choosePort(1);
    EXPECT_EQ(call("Start"), GetParam().description);
    QApplication::processEvents();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(buttonStates(), "E-E");
    EXPECT_FALSE(timersArmed());
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_EQ(property("CurrentUnit").value<short>(), 0);
    EXPECT_EQ(property("LastError").toString(), GetParam().description);
    // Once the port opens, the same Start runs.
    EXPECT_EQ(call("Start"), "");
    EXPECT_EQ(buttonStates(), "-E-");
    switchOff();
    EXPECT_EQ(commands(), std::vector<std::string>{"Off 2"});
}

INSTANTIATE_TEST_SUITE_P(Failures, WindowStartWithAFailingPort, testing::ValuesIn(kPortFailures),
                         CaseName());

// The service's Start refuses a rotation whose every camera is skipped; so
// does Begin, in the same words, before an Off goes to a skipped camera.
TEST_F(WindowOnTheBus, BeginWithEveryCameraSkippedIsRefusedAsTheServicesStart) {
    const std::string reason = "Every camera from 2 to 2 is skipped: there is nothing to rotate.";
    fill("5", "A", "1", "2");
    choosePort(0);
    EXPECT_EQ(call("Skip", {QVariant::fromValue<short>(2), true}), "");
    EXPECT_EQ(call("Skip", {QVariant::fromValue<short>(1), true}),
              "Unit 1 is the last camera from 1 to 2 that is not skipped: skipped, there would be "
              "nothing to rotate.");
    // The boxes can still leave only skipped cameras.
    fill("5", "A", "2", "2");
    begin();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.toStdString(), reason);
    EXPECT_EQ(QApplication::focusWidget(), box("txtStart"));
    EXPECT_EQ(call("Start"), reason);
    EXPECT_FALSE(timersArmed());
    EXPECT_EQ(buttonStates(), "E-E");
    EXPECT_TRUE(port.calls().empty()) << "the port was touched";
    // One camera back, and Begin runs.
    fill("5", "A", "1", "2");
    begin();
    EXPECT_TRUE(clock.isActive("Timer1"));
}

// What the bus shows before anything ran is what the window holds: the saved
// settings, seconds that are not the design's 5 among them.
TEST_F(WindowOnTheBus, PropertiesShowTheSettingsBeforeAnyBegin) {
    form.reset();
    std::filesystem::create_directories(settingsPath.parent_path());
    std::ofstream(settingsPath, std::ios::binary) << "2,7.5,\"c\",3,6\r\n";
    createForm();
    ASSERT_TRUE(form->onBus());
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_EQ(property("Seconds").toDouble(), 7.5);
    EXPECT_EQ(property("HouseCode").toString(), "c");
    EXPECT_EQ(property("FirstUnit").value<short>(), 3);
    EXPECT_EQ(property("LastUnit").value<short>(), 6);
    EXPECT_EQ(property("Port").value<short>(), 3);
    // Seconds edited while stopped are those the next Begin takes.
    box("txtInterval")->setText("9");
    EXPECT_EQ(property("Seconds").toDouble(), 9.0);
    begin();
    EXPECT_EQ(clock.dueIn("Timer1"), 9000);
    // While running, an edit waits for the next Begin.
    box("txtInterval")->setText("4");
    EXPECT_EQ(property("Seconds").toDouble(), 9.0);
    button("cmdStop")->click();
    EXPECT_EQ(property("Seconds").toDouble(), 4.0);
}

// The window has no dwell or skips of its own: what the bus sets lasts until
// the rotation stops.
TEST_F(WindowOnTheBus, DwellAndSkipsFromTheBusEndWithTheRotation) {
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    EXPECT_EQ(call("Skip", {QVariant::fromValue<short>(2), true}), "");
    EXPECT_EQ(call("SetDwell", {QVariant::fromValue<short>(3), 9.0}), "");
    EXPECT_EQ(form->rotation().skipped(), std::set<int>{2});
    button("cmdStop")->click();
    EXPECT_TRUE(form->rotation().skipped().empty());
    EXPECT_TRUE(form->rotation().dwell().empty());
}

TEST_F(WindowOnTheBus, StartIsRefusedWhilePaused) {
    fill("5", "A", "1", "2");
    choosePort(0);
    begin();
    EXPECT_EQ(call("Pause"), "");
    EXPECT_EQ(call("Start"), "The rotation is running already.");
    EXPECT_EQ(property("State").toString(), "paused");
    EXPECT_FALSE(timersArmed());
}

TEST_F(WindowOnTheBus, PauseAndNextSteerTheWindowsRotation) {
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    EXPECT_EQ(call("Next"), "");
    // Next answers at once; its switch-on is due once the Off has gone out.
    EXPECT_TRUE(settle());
    switchOn();
    EXPECT_EQ(call("Pause"), "");
    EXPECT_FALSE(timersArmed());
    EXPECT_EQ(buttonStates(), "-E-")
        << "a paused rotation is still running as far as the buttons go";
    EXPECT_EQ(call("Resume"), "");
    EXPECT_TRUE(clock.isActive("Timer1"));
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 3", "On 1"}));
}

// The window's rotation is the door to its transmitter as the service's is:
// stopped, a command opens the port chosen by its number; rotating, it goes
// between the steps, and Show takes over the camera.
TEST_F(WindowOnTheBus, SendAndShowReachTheWindowsTransmitter) {
    auto sendArgs = [](const char* house, short unit, const char* command) {
        return QVariantList{QLatin1String(house), QVariant::fromValue(unit), QLatin1String(command),
                            QVariant::fromValue(short(0))};
    };
    EXPECT_EQ(call("Send", sendArgs("A", 5, "on")), "Choose a Com Port first.");
    fill("5", "A", "1", "2");
    choosePort(1);
    EXPECT_EQ(call("Send", sendArgs("A", 5, "on")), "");
    EXPECT_EQ(port.portNumber(), 2);
    EXPECT_TRUE(port.portOpen());
    begin();
    switchOff();
    EXPECT_EQ(call("Send", sendArgs("a", 1, "ON")),
              "Unit 1 is one of the rotating cameras: use Show to look at it.");
    EXPECT_EQ(call("Send", sendArgs("B", 1, "on")), "");
    EXPECT_EQ(call("Show", {QVariant::fromValue(short(2))}), "");
    EXPECT_EQ(property("State").toString(), "paused");
    EXPECT_EQ(property("CurrentUnit").value<short>(), 2);
    EXPECT_EQ(commands(), (std::vector<std::string>{"On 5", "Off 2", "On 1", "On 2"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowOnTheBus, ASecondRotationFindsTheNameTakenAndWorksAsBefore) {
    MainWindowServices services;
    fakes::RecordingPort otherPort;
    services.engine = std::make_unique<tolvar::controlcm>(otherPort, counter);
    services.listPorts = [this] { return ports; };
    services.messages = std::make_unique<RecordedMessages>(messages, [] { return false; });
    services.bus = QDBusConnection::sessionBus();
    MainWindow second(std::move(services));
    EXPECT_FALSE(second.onBus());
    EXPECT_TRUE(form->onBus());
}

}  // namespace
