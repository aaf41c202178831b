// The rotation steered over the bus, as rotavuectl or a script would steer it.

#include <QDBusReply>
#include <QFile>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include "busfixture.h"
#include "casename.h"

namespace {

using Commands = std::vector<std::string>;

// A sequence of actions: bus methods by name, "off" and "on" for the steps
// the rotation's timers would take.
struct SteeringCase {
    const char* name;
    std::vector<const char*> actions;
    Commands commands;      // what the port saw, in order
    const char* lastError;  // the last bus call's error, "" for none
    const char* state;
    short currentUnit;
    short nextUnit;
};
void PrintTo(const SteeringCase& c, std::ostream* os) { *os << c.name; }

const SteeringCase kSteering[] = {
    {"Start", {"Start"}, {}, "", "running", 0, 1},
    {"StartThenTwoSteps", {"Start", "off", "on"}, {"Off 4", "On 1"}, "", "running", 1, 2},
    {"NextSwitchesAtOnce",
     {"Start", "off", "on", "Next"},
     {"Off 4", "On 1", "Off 1"},
     "",
     "running",
     0,
     2},
    {"NextThenTheSwitchOn",
     {"Start", "off", "on", "Next", "on"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "",
     "running",
     2,
     3},
    {"NextBetweenOffAndOnSwitchesOnAtOnce",
     {"Start", "off", "Next"},
     {"Off 4", "On 1"},
     "",
     "running",
     1,
     2},
    {"PauseKeepsTheCameraOn",
     {"Start", "off", "on", "Pause"},
     {"Off 4", "On 1"},
     "",
     "paused",
     1,
     2},
    {"ResumeGoesOn",
     {"Start", "off", "on", "Pause", "Resume", "off", "on"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "",
     "running",
     2,
     3},
    {"NextWhilePausedSwitchesAndStaysPaused",
     {"Start", "off", "on", "Pause", "Next", "on"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "",
     "paused",
     2,
     3},
    {"StopLeavesTheCameraOn",
     {"Start", "off", "on", "Stop"},
     {"Off 4", "On 1"},
     "",
     "stopped",
     1,
     0},
    {"StartWhileRunning",
     {"Start", "Start"},
     {},
     "The rotation is running already.",
     "running",
     0,
     1},
    {"PauseWhileStopped", {"Pause"}, {}, "The rotation is not running.", "stopped", 0, 0},
    {"ResumeWhileRunning", {"Start", "Resume"}, {}, "The rotation is not paused.", "running", 0, 1},
    {"NextWhileStopped", {"Next"}, {}, "The rotation is not running.", "stopped", 0, 0},
    {"PauseTwice",
     {"Start", "Pause", "Pause"},
     {},
     "The rotation is paused already.",
     "paused",
     0,
     1},
    {"StopWhileStoppedDoesNothing", {"Stop"}, {}, "", "stopped", 0, 0},
};

class Steering : public BusFixture, public testing::WithParamInterface<SteeringCase> {};

TEST_P(Steering, MethodsActOnTheRotationAsTheWindowWould) {
    const SteeringCase& c = GetParam();
    for (const char* action : c.actions) act(action);
    EXPECT_EQ(commands(), c.commands);
    EXPECT_EQ(lastRefusal, *c.lastError ? kNotPossible + c.lastError : "");
    EXPECT_EQ(property("State").toString().toStdString(), c.state);
    EXPECT_EQ(property("CurrentUnit").value<short>(), c.currentUnit);
    EXPECT_EQ(property("NextUnit").value<short>(), c.nextUnit);
    // Nothing is pending while paused or stopped, and at most one step otherwise.
    const bool pending = clock.isActive("Timer1") || clock.isActive("Timer3");
    EXPECT_EQ(pending, std::string(c.state) == "running");
    EXPECT_FALSE(clock.isActive("Timer1") && clock.isActive("Timer3"));
}

INSTANTIATE_TEST_SUITE_P(Sequences, Steering, testing::ValuesIn(kSteering), CaseName());

TEST_F(BusFixture, PropertiesDescribeTheRotation) {
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    switchOff();
    switchOn();
    EXPECT_EQ(property("HouseCode").toString(), "A");
    EXPECT_EQ(property("Seconds").toDouble(), 5.0);
    EXPECT_EQ(property("FirstUnit").value<short>(), 1);
    EXPECT_EQ(property("LastUnit").value<short>(), 4);
    EXPECT_EQ(property("Port").value<short>(), 2);
    EXPECT_EQ(property("Device").toString(), kAdapterLink);
    EXPECT_EQ(property("LastError").toString(), "");
    // The camera's seconds from the end of its On.
    EXPECT_EQ(property("NextSwitch").toLongLong(), clock.now() + 5000);
    // The next camera once the Off has had its time on the wire and the half second.
    EXPECT_EQ(property("NextSwitchOn").toLongLong(), clock.now() + 5000 + 640 + 500);
    rotationCall(QStringLiteral("Pause"));
    EXPECT_EQ(property("NextSwitch").toLongLong(), 0);
    EXPECT_EQ(property("NextSwitchOn").toLongLong(), 0);
}

TEST_F(BusFixture, EveryChangeIsAnnouncedWithPropertiesChanged) {
    PropertiesChangedRecorder recorder;
    ASSERT_TRUE(client.connect(
        QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
        &recorder, SLOT(record(QString, QVariantMap, QStringList))));
    auto announced = [&](const char* name, const QVariant& value) {
        return QTest::qWaitFor([&] { return recorder.latest.value(QLatin1String(name)) == value; },
                               5000);
    };
    rotationCall(QStringLiteral("Start"));
    EXPECT_TRUE(announced("State", QStringLiteral("running")));
    EXPECT_TRUE(announced("NextUnit", QVariant::fromValue<short>(1)));
    switchOff();
    switchOn();
    EXPECT_TRUE(announced("CurrentUnit", QVariant::fromValue<short>(1)));
    EXPECT_TRUE(announced("NextUnit", QVariant::fromValue<short>(2)));
    rotationCall(QStringLiteral("Pause"));
    EXPECT_TRUE(announced("State", QStringLiteral("paused")));
    EXPECT_TRUE(announced("NextSwitch", QVariant::fromValue<qlonglong>(0)));
    EXPECT_EQ(recorder.interfaces, QStringList{QLatin1String(rotationbus::kInterface)});
}

TEST_F(BusFixture, AFailedOpenLeavesItStoppedWithTheReason) {
    adapterNumber = 0;
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Start"))),
              kNoPortError + "/dev/serial/by-id/usb-test-adapter: No such file or directory");
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_EQ(property("LastError").toString(),
              "/dev/serial/by-id/usb-test-adapter: No such file or directory");
    EXPECT_TRUE(port.calls().empty()) << "nothing may be opened for a path that leads nowhere";
}

TEST_F(BusFixture, APortThatRefusesLeavesItStoppedAndItCanStartAgain) {
    port.failOn("setPortOpen", EACCES, "/dev/ttyUSB1: Permission denied");
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Start"))),
              kNoPortError + "/dev/ttyUSB1: Permission denied");
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    EXPECT_EQ(property("State").toString(), "running");
    EXPECT_EQ(property("LastError").toString(), "");
}

// The interface the object serves is the one the installed XML describes.
TEST_F(BusFixture, IntrospectionMatchesTheInstalledInterface) {
    auto members = [](const QString& xml) {
        std::set<std::string> found;
        QXmlStreamReader reader(xml);
        bool inside = false;
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement()) {
                if (reader.isEndElement() && reader.name() == QLatin1String("interface"))
                    inside = false;
                continue;
            }
            const auto attributes = reader.attributes();
            if (reader.name() == QLatin1String("interface")) {
                inside = attributes.value(QLatin1String("name")) ==
                         QLatin1String(rotationbus::kInterface);
            } else if (inside && reader.name() != QLatin1String("annotation")) {
                found.insert(
                    reader.name().toString().toStdString() + " " +
                    attributes.value(QLatin1String("name")).toString().toStdString() + " " +
                    attributes.value(QLatin1String("type")).toString().toStdString() + " " +
                    attributes.value(QLatin1String("direction")).toString().toStdString() + " " +
                    attributes.value(QLatin1String("access")).toString().toStdString());
            }
        }
        return found;
    };
    QFile file(QStringLiteral(ROTATION_INTERFACE_XML));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QDBusMessage reply =
        call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    ASSERT_EQ(errorOf(reply), "");
    const auto served = members(reply.arguments().at(0).toString());
    EXPECT_FALSE(served.empty());
    EXPECT_EQ(served, members(QString::fromUtf8(file.readAll())));
}

}  // namespace
