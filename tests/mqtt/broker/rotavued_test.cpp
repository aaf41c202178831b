// The installed-style rotavued with a rotavued.conf of its own, against the
// test's broker: what the house's automation sees when it is killed or
// stopped, and how it refuses a file it cannot use. It never opens a port:
// it runs --stopped, with a port path that does not exist.

#include <signal.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "brokerfixture.h"
#include "busnames.h"
#include "casename.h"
#include "startedprocess.h"

namespace brokertest {
namespace {

const std::string kStatusTopic = "rotavue/will/status";
const QString kWillClient = QStringLiteral("rotavued-will");

class BrokerRotavued : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir(scratch.path()).mkpath(QStringLiteral("config/rotavue")));
        broker.start();
    }

    QString path(const QString& name) const { return scratch.filePath(name); }
    QString confPath() const { return path(QStringLiteral("config/rotavue/rotavued.conf")); }

    void write(const QString& file, const QByteArray& text, QFile::Permissions permissions) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        ASSERT_TRUE(out.setPermissions(permissions));
    }
    void writeConf(const QByteArray& text) {
        write(confPath(), text, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
    // A conf that connects to the test's broker, its password in a file of `mode`.
    void writeUsableConf(mode_t mode = 0600) {
        const QString secret = path(QStringLiteral("mqtt-password"));
        write(secret, QByteArray::fromStdString(broker.password() + "\n"),
              QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), mode), 0);
        writeConf(QStringLiteral("[mqtt]\n"
                                 "host = 127.0.0.1\n"
                                 "port = %1\n"
                                 "username = rotavued\n"
                                 "password_file = %2\n"
                                 "client_id = %3\n"
                                 "topic = rotavue/will\n"
                                 "\n"
                                 "[units]\n"
                                 "A5 = light, Hall lamp\n")
                      .arg(broker.port())
                      .arg(secret, kWillClient)
                      .toUtf8());
    }

    // --stopped unless `waiting`: then it waits for its port, which never comes.
    void start(bool waiting = false) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("none")));
        environment.insert(QStringLiteral("HOME"), scratch.path());
        environment.remove(QStringLiteral("CREDENTIALS_DIRECTORY"));
        if (!credentials.isEmpty())
            environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);
        if (!stalledHost.isEmpty()) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STALL_RESOLVER_PATH));
            environment.insert(QStringLiteral("STALLED_HOST"), stalledHost);
            // Under the sanitizers the preloaded resolver comes before their runtime.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               QStringLiteral("verify_asan_link_order=0"));
        }
        process.setProcessEnvironment(environment);
        QStringList args = {"--port",    "/nonexistent/rotavue-test-port",
                            "--house",   "A",
                            "--units",   "1-4",
                            "--seconds", "5"};
        if (!waiting) args.prepend(QStringLiteral("--stopped"));
        process.start(QLatin1String(ROTAVUED_PATH), args);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // Runs it to its end: the exit status and what it wrote to stderr.
    std::pair<int, QString> runToEnd() {
        start();
        EXPECT_TRUE(process.waitForFinished(8000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    // Started, connected and online.
    void startOnline(support::Subscription& status) {
        start();
        ASSERT_TRUE(status.waitFor(
            [](const Messages& all) { return !all.empty() && all.back().payload == "online"; },
            std::chrono::seconds(10)))
            << status.describe() << process.readAllStandardError().toStdString();
    }

    // The Mqtt property as rotavuectl reads it.
    QString mqttProperty() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QLatin1String(rotationbus::kInterface) << QStringLiteral("Mqtt");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return reply.errorMessage();
        return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
    }

    QTemporaryDir scratch;
    support::MosquittoBroker broker;
    QProcess process;
    QString credentials;  // systemd's $CREDENTIALS_DIRECTORY, when not ""
    QString stalledHost;  // a broker name the resolver never answers for, when not ""
};

TEST_F(BrokerRotavued, KilledItsWillSaysOffline) {
    writeUsableConf();
    support::Subscription status(broker, {kStatusTopic});
    startOnline(status);
    EXPECT_EQ(mqttProperty(), "connected");

    ASSERT_TRUE(signalStarted(process, SIGKILL));
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_TRUE(status.waitFor(
        [](const Messages& all) { return !all.empty() && all.back().payload == "offline"; },
        std::chrono::seconds(10)))
        << status.describe();
    // Retained, for whoever looks later.
    support::Subscription later(broker, {kStatusTopic});
    later.sync();
    ASSERT_EQ(later.messages().size(), 1u);
    EXPECT_TRUE(later.messages()[0].retained);
    EXPECT_EQ(later.messages()[0].payload, "offline");
}

// As systemd's LoadCredential= hands it over: the credential, not the file
// the configuration names, is the password.
TEST_F(BrokerRotavued, TheSystemdCredentialIsThePassword) {
    writeUsableConf();
    write(path(QStringLiteral("mqtt-password")), "not-the-password\n",
          QFile::ReadOwner | QFile::WriteOwner);
    credentials = path(QStringLiteral("credentials"));
    ASSERT_TRUE(QDir().mkpath(credentials));
    write(credentials + QStringLiteral("/mqtt-password"),
          QByteArray::fromStdString(broker.password() + "\n"), QFile::ReadOwner);
    support::Subscription status(broker, {kStatusTopic});
    startOnline(status);
    EXPECT_EQ(mqttProperty(), "connected");
}

TEST_F(BrokerRotavued, SigtermSaysOfflineAndGoodbye) {
    writeUsableConf();
    support::Subscription status(broker, {kStatusTopic});
    startOnline(status);
    const std::size_t logged = broker.log().size();

    ASSERT_TRUE(signalStarted(process, SIGTERM));
    ASSERT_TRUE(process.waitForFinished(8000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(status.waitFor(
        [](const Messages& all) { return !all.empty() && all.back().payload == "offline"; },
        std::chrono::seconds(10)))
        << status.describe();
    // Its own message, then a goodbye: the broker had no will to send. The
    // broker may pass the message on before it has read the goodbye.
    EXPECT_TRUE(broker.waitForLog("Received DISCONNECT from " + kWillClient.toStdString(),
                                  std::chrono::seconds(5), logged))
        << broker.log().substr(logged);
    const std::string log = broker.log().substr(logged);
    EXPECT_NE(log.find("Received PUBLISH from " + kWillClient.toStdString()), std::string::npos)
        << log;
}

// The broker's name is looked up on the bridge's own thread: a resolver that
// never answers holds nothing else. The bus answers meanwhile, and SIGTERM
// still ends it.
TEST_F(BrokerRotavued, AResolverThatNeverAnswersHoldsNeitherTheBusNorTheEnd) {
    stalledHost = QStringLiteral("broker.stalled.test");
    writeConf(QStringLiteral("[mqtt]\nhost = %1\nclient_id = %2\ntopic = rotavue/will\n")
                  .arg(stalledHost, kWillClient)
                  .toUtf8());
    start();
    // Once it is on the bus, it answers there while the lookup hangs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mqttProperty() == "connecting"; }, 5000))
        << process.readAllStandardError().toStdString();
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(300);
        EXPECT_EQ(mqttProperty().toStdString(), "connecting");
    }
    ASSERT_TRUE(signalStarted(process, SIGTERM));
    ASSERT_TRUE(process.waitForFinished(8000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

TEST_F(BrokerRotavued, SigtermPublishesTheStopBeforeOffline) {
    writeUsableConf();
    const std::string rotationTopic = "rotavue/will/rotation/state";
    support::Subscription watch(broker, {kStatusTopic, rotationTopic});
    start(true);
    ASSERT_TRUE(watch.waitFor(
        [&](const Messages& all) {
            const Messages states = on(all, rotationTopic);
            return !states.empty() && jsonObject(states.back().payload).value("state") == "waiting";
        },
        std::chrono::seconds(10)))
        << watch.describe() << process.readAllStandardError().toStdString();

    ASSERT_TRUE(signalStarted(process, SIGTERM));
    ASSERT_TRUE(process.waitForFinished(8000));
    ASSERT_TRUE(watch.waitFor(
        [](const Messages& all) { return !all.empty() && all.back().payload == "offline"; },
        std::chrono::seconds(10)))
        << watch.describe();
    const Messages states = on(watch.messages(), rotationTopic);
    EXPECT_EQ(jsonObject(states.back().payload).value("state"), "stopped") << watch.describe();
}

// Home Assistant shows the lamps and cameras unavailable while nothing can
// reach them: <topic>/transmitter is offline while the adapter is missing.
TEST_F(BrokerRotavued, TheTransmitterIsOfflineWhileTheAdapterIsMissing) {
    writeUsableConf();
    const std::string transmitterTopic = "rotavue/will/transmitter";
    support::Subscription watch(broker, {transmitterTopic});
    start(true);
    ASSERT_TRUE(watch.waitFor(
        [](const Messages& all) { return !all.empty() && all.back().payload == "offline"; },
        std::chrono::seconds(10)))
        << watch.describe() << process.readAllStandardError().toStdString();
    // Kept for Home Assistant when it subscribes later.
    support::Subscription later(broker, {transmitterTopic});
    later.sync();
    ASSERT_EQ(later.messages().size(), 1u) << later.describe();
    EXPECT_TRUE(later.messages()[0].retained);
    EXPECT_EQ(later.messages()[0].payload, "offline");
    ASSERT_TRUE(signalStarted(process, SIGTERM));
    ASSERT_TRUE(process.waitForFinished(8000));
}

// A rotavued.conf it cannot use: status 2, the file, the line and the key.
struct BadConf {
    const char* name;
    const char* text;
    int line;
    const char* says;  // after "file:line: "
};
void PrintTo(const BadConf& c, std::ostream* os) { *os << c.name; }

const BadConf kBadConfs[] = {
    {"PortOutOfRange", "[mqtt]\nhost = 127.0.0.1\nport = 99999\n", 3,
     "port = 99999: give a port from 1 to 65535"},
    {"TlsNeitherOnNorOff", "[mqtt]\n# a comment\ntls = yes\n", 3, "tls = yes: give on or off"},
    {"KeyMisspelt", "[mqtt]\nhost = 127.0.0.1\npasword_file = /etc/secret\n", 3,
     "pasword_file: not a key of [mqtt]"},
    {"PasswordFileRelative", "[mqtt]\nusername = rotavued\npassword_file = secret\n", 3,
     "password_file = secret: give an absolute path"},
    {"UnitOutsideAToP", "[mqtt]\nhost = 127.0.0.1\n\n[units]\nQ5 = light, Porch\n", 5,
     "Q5: not a unit"},
    {"UnitKindUnknown", "[mqtt]\n[units]\nA5 = lamp, Hall\n", 3, "A5 = lamp, Hall: give light"},
    {"AlertTopicWithWildcard", "[mqtt]\n[alerts]\nA3 = frigate/+/motion\n", 3,
     "A3 = frigate/+/motion: give a topic without +, # or empty levels"},
    // Every message of it would be refused, for ever: at the start it is the line's fault.
    {"AlertCameraOfAnotherHouse",
     "[mqtt]\nhost = 127.0.0.1\n[alerts]\nB3 = frigate/driveway/motion\n", 4,
     "B3: the cameras are in house A"},
    {"CameraSettleOfAnotherHouse", "[video]\ndevice = /dev/video0\nB3.settle = 1.5\n", 3,
     "B3.settle: the cameras are in house A"},
    // A Latin-1 é would become U+FFFD: a topic in no file, an alert that never comes.
    {"NotUtf8", "[mqtt]\nhost = 127.0.0.1\ntopic = rotavue/caf\xe9\n", 3,
     "not UTF-8 text; save the file as UTF-8"},
    {"TopicWithAControlCharacter",
     "[mqtt]\ntopic = rotavue/gar\x01"
     "age\n",
     2, "topic = rotavue/gar\\x01age: U+0001 is a control character, which brokers refuse"},
};

class BrokerBadConfFile : public BrokerRotavued, public testing::WithParamInterface<BadConf> {};

TEST_P(BrokerBadConfFile, EndsItWithStatus2AndTheLine) {
    const BadConf& c = GetParam();
    writeConf(c.text);
    const auto [status, err] = runToEnd();
    EXPECT_EQ(status, 2) << err.toStdString();
    EXPECT_TRUE(err.startsWith(
        QStringLiteral("rotavued: %1:%2: %3").arg(confPath()).arg(c.line).arg(c.says)))
        << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Conf, BrokerBadConfFile, testing::ValuesIn(kBadConfs), CaseName());

struct OpenPassword {
    const char* name;
    mode_t mode;
};
void PrintTo(const OpenPassword& c, std::ostream* os) { *os << c.name; }

const OpenPassword kOpenPasswords[] = {
    {"GroupReadable", 0640}, {"OthersReadable", 0604}, {"EveryoneReadable", 0644}};

class BrokerPasswordFile : public BrokerRotavued,
                           public testing::WithParamInterface<OpenPassword> {};

TEST_P(BrokerPasswordFile, ThatOthersCanReadIsRefusedWithItsMode) {
    writeUsableConf(GetParam().mode);
    const auto [status, err] = runToEnd();
    EXPECT_EQ(status, 2) << err.toStdString();
    const QString mode = QStringLiteral("%1").arg(GetParam().mode, 4, 8, QLatin1Char('0'));
    EXPECT_TRUE(
        err.contains(path(QStringLiteral("mqtt-password")) + QStringLiteral(": mode ") + mode))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QString::fromStdString(broker.password()))) << err.toStdString();
    // Nothing reached the broker.
    EXPECT_EQ(broker.log().find(kWillClient.toStdString()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Mode, BrokerPasswordFile, testing::ValuesIn(kOpenPasswords), CaseName());

}  // namespace
}  // namespace brokertest
