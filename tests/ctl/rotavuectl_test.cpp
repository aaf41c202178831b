// rotavuectl as a user runs it, against a test rotation on a private bus.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "busfixture.h"
#include "ctlcommand.h"
#include "rotavue/version.h"

namespace {

struct CtlRun {
    int status;
    QString out;
    QString err;
};

class Rotavuectl : public BusFixture {
protected:
    // The service answers from this process's event loop while rotavuectl runs.
    CtlRun run(const QStringList& args) {
        QProcess process;
        process.start(QStringLiteral(ROTAVUECTL_PATH), args);
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 8000));
        return CtlRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                      QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(Rotavuectl, EachCommandSteersTheRotation) {
    struct Step {
        QStringList args;
        const char* state;  // afterwards
    };
    const Step steps[] = {
        {{"start"}, "running"},  {{"next"}, "running"}, {{"pause"}, "paused"},
        {{"resume"}, "running"}, {{"stop"}, "stopped"},
    };
    for (const Step& step : steps) {
        const CtlRun r = run(step.args);
        EXPECT_EQ(r.status, kCtlDone)
            << step.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(property("State").toString().toStdString(), step.state)
            << step.args.join(' ').toStdString();
    }
    EXPECT_EQ(commands(), (std::vector<std::string>{"Off 4"}))
        << "next switched the last camera off";
}

TEST_F(Rotavuectl, StatusReadsAtAGlance) {
    rotationCall(QStringLiteral("Start"));
    rotation().switchOffTick();
    rotation().switchOnTick();
    const CtlRun r = run({QStringLiteral("status")});
    EXPECT_EQ(r.status, kCtlDone);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^running: A1 on, A2 next in [56] s\\n$"))
                    .match(r.out)
                    .hasMatch())
        << r.out.toStdString();

    rotationCall(QStringLiteral("Pause"));
    EXPECT_EQ(run({QStringLiteral("status")}).out, "paused: A1 on\n");
}

TEST_F(Rotavuectl, StatusAsJsonHasEveryProperty) {
    rotationCall(QStringLiteral("Start"));
    rotationCall(QStringLiteral("SetDwell"), {QVariant::fromValue<short>(3), 12.5});
    rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(2), true});
    const CtlRun r = run({QStringLiteral("status"), QStringLiteral("--json")});
    ASSERT_EQ(r.status, kCtlDone) << r.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(json.value("State").toString(), "running");
    EXPECT_EQ(json.value("HouseCode").toString(), "A");
    EXPECT_EQ(json.value("NextUnit").toInt(), 1);
    EXPECT_EQ(json.value("Port").toInt(), 2);
    EXPECT_EQ(json.value("Device").toString(), kAdapterLink);
    EXPECT_EQ(json.value("Seconds").toDouble(), 5.0);
    EXPECT_GT(json.value("NextSwitch").toDouble(), 0);
    EXPECT_EQ(json.value("Dwell").toObject(), (QJsonObject{{"3", 12.5}}));
    EXPECT_EQ(json.value("Skipped").toArray(), (QJsonArray{2}));
    for (const char* name : {"CurrentUnit", "FirstUnit", "LastUnit", "LastError"}) {
        EXPECT_TRUE(json.contains(QLatin1String(name))) << name;
    }
}

TEST_F(Rotavuectl, DwellSkipAndUnskip) {
    EXPECT_EQ(run({"dwell", "3", "20"}).status, kCtlDone);
    EXPECT_EQ(run({"skip", "2"}).status, kCtlDone);
    EXPECT_EQ(rotation().dwell(), (std::map<int, double>{{3, 20.0}}));
    EXPECT_EQ(rotation().skipped(), (std::set<int>{2}));
    EXPECT_EQ(run({"unskip", "2"}).status, kCtlDone);
    EXPECT_EQ(run({"dwell", "3", "0"}).status, kCtlDone);
    EXPECT_TRUE(rotation().dwell().empty());
    EXPECT_TRUE(rotation().skipped().empty());
}

TEST_F(Rotavuectl, ARefusalExitsWithOneAndTheReason) {
    rotationCall(QStringLiteral("Start"));
    const struct {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{"start"}, "The rotation is running already."},
        {{"resume"}, "The rotation is not paused."},
        {{"dwell", "7", "10"}, "Unit 7 is not in the rotation, which runs from 1 to 4."},
        {{"dwell", "3", "0.0001"},
         "The Number of Seconds must be a number from 0.001 to 2147483.647."},
        {{"skip", "5"}, "Unit 5 is not in the rotation, which runs from 1 to 4."},
    };
    for (const auto& c : cases) {
        const CtlRun r = run(c.args);
        EXPECT_EQ(r.status, kCtlRefused) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err.toStdString(), "rotavuectl: " + std::string(c.reason) + "\n");
    }
}

TEST_F(Rotavuectl, BadArgumentsExitWithTwoAndAskNothing) {
    const QStringList cases[] = {{},
                                 {"frobnicate"},
                                 {"status", "--xml"},
                                 {"start", "now"},
                                 {"dwell", "3"},
                                 {"dwell", "x", "5"},
                                 {"skip", "17"},
                                 {"unskip"}};
    for (const QStringList& args : cases) {
        const CtlRun r = run(args);
        EXPECT_EQ(r.status, kCtlBadArguments) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Try 'rotavuectl --help'")) << r.err.toStdString();
    }
    EXPECT_EQ(property("State").toString(), "stopped");
}

TEST_F(Rotavuectl, WithNoRotationOnTheBusExitsWithThree) {
    TearDown();  // the test rotation leaves the bus
    for (const QStringList& args : {QStringList{"status"}, QStringList{"start"}}) {
        const CtlRun r = run(args);
        EXPECT_EQ(r.status, kCtlNoRotation);
        EXPECT_EQ(
            r.err,
            "rotavuectl: no rotation is running on this session bus: start rotavued or rotavue\n");
    }
}

TEST_F(Rotavuectl, HelpAndVersion) {
    const CtlRun help = run({"--help"});
    EXPECT_EQ(help.status, kCtlDone);
    EXPECT_TRUE(help.out.startsWith("Usage:"));
    const CtlRun version = run({"--version"});
    EXPECT_EQ(version.out, QStringLiteral("rotavuectl %1\n").arg(QLatin1String(ROTAVUE_VERSION)));
}

}  // namespace
