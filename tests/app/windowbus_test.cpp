// The window's rotation seen and steered from outside: the line under the
// controls says what is on, and the bus starts and stops the rotation as the
// buttons would. The bus tests run on a private session bus (dbus-run-session).

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include "busnames.h"
#include "formfixture.h"

namespace {

using StatusLine = FormFixture;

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
    form->rotation().switchOffTick();
    form->rotation().switchOnTick();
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
    std::string call(const char* method) {
        QDBusConnection client =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "window-client");
        QDBusPendingCall pending = client.asyncCall(QDBusMessage::createMethodCall(
            QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
            QLatin1String(rotationbus::kInterface), QLatin1String(method)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
        const QDBusMessage reply = pending.reply();
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toStdString() : "";
    }
};

TEST_F(WindowOnTheBus, StartAndStopActAsTheButtons) {
    fill("5", "A", "1", "2");
    choosePort(1);
    EXPECT_EQ(call("Start"), "");
    EXPECT_EQ(buttonStates(), "-E-");
    EXPECT_TRUE(timer1().isActive());
    form->rotation().switchOffTick();
    form->rotation().switchOnTick();
    EXPECT_EQ(call("Stop"), "");
    EXPECT_EQ(buttonStates(), "E-E");
    EXPECT_FALSE(timersArmed());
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

// As Begin does: the rotation runs (sending nothing) and the warning shows,
// once the caller has had its answer.
TEST_F(WindowOnTheBus, AStartWhosePortWillNotOpenWarnsAsBeginDoes) {
    port.failOn("setPortOpen", EACCES, "/dev/ttyUSB0: Permission denied");
    fill("5", "A", "1", "2");
    choosePort(1);
    EXPECT_EQ(call("Start"), "");
    QApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(
        messages[0].text.startsWith("Error initializing TOLVAR\n/dev/ttyUSB0: Permission denied"))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, Messages::Icon::Warning);
    EXPECT_EQ(buttonStates(), "-E-");
}

TEST_F(WindowOnTheBus, PauseAndNextSteerTheWindowsRotation) {
    fill("5", "A", "1", "3");
    choosePort(0);
    begin();
    EXPECT_EQ(call("Next"), "");
    form->rotation().switchOnTick();
    EXPECT_EQ(call("Pause"), "");
    EXPECT_FALSE(timersArmed());
    EXPECT_EQ(buttonStates(), "-E-")
        << "a paused rotation is still running as far as the buttons go";
    EXPECT_EQ(call("Resume"), "");
    EXPECT_TRUE(timer1().isActive());
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 3", "On 1"}));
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
