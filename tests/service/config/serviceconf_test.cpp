// rotavued.conf: what a complete file and an empty one amount to, every value
// the service refuses with the line to correct, the password's files, and
// where the file is looked for.

#include "serviceconf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <optional>

#include "casename.h"
#include "conffiles.h"
#include "scopedenvironment.h"
#include "secretfile.h"

namespace {

const QString kFile = QStringLiteral("/etc/xdg/rotavue/rotavued.conf");
using conftest::Files;
using conftest::kSecret;
using conftest::privateKey;

BridgeDefaults garage(const QString& credentials = {}) {
    return BridgeDefaults{QStringLiteral("garage"), credentials};
}

std::string text(const QString& s) { return s.toStdString(); }

TEST(BridgeConfig, EveryKeyOfACompleteFileIsRead) {
    Files files;
    files.write(QStringLiteral("ca.pem"), "ca");
    files.write(QStringLiteral("client.pem"), "cert");
    files.write(QStringLiteral("client.key"), privateKey(files, false));
    files.write(QStringLiteral("password"), kSecret + '\n');
    const auto r =
        parseServiceConf(files.expand(QStringLiteral("# the garage's broker\n"
                                                     "[mqtt]\n"
                                                     "host = broker.lan\n"
                                                     "port = 18883\n"
                                                     "tls = on\n"
                                                     "ca_file = @/ca.pem\n"
                                                     "cert_file = @/client.pem\n"
                                                     "key_file = @/client.key\n"
                                                     "username = rotavued\n"
                                                     "password_file = @/password\n"
                                                     "client_id = cams-1\n"
                                                     "topic = house/cams\n"
                                                     "discovery = off\n"
                                                     "discovery_prefix = ha/disc\n"
                                                     "\n"
                                                     "[units]\n"
                                                     "; lamps first\n"
                                                     "a5 = light, Hall lamp\n"
                                                     "P16 = switch ,  Fan, the big one \n"
                                                     "B1 = light\n")),
                         kFile, garage());
    ASSERT_TRUE(r.config) << text(r.error);
    const BridgeConfig& c = *r.config;
    EXPECT_EQ(c.host, "broker.lan");
    EXPECT_EQ(c.port, 18883);
    EXPECT_TRUE(c.tls);
    EXPECT_EQ(c.caFile, files.path(QStringLiteral("ca.pem")));
    EXPECT_EQ(c.certFile, files.path(QStringLiteral("client.pem")));
    EXPECT_EQ(c.keyFile, files.path(QStringLiteral("client.key")));
    EXPECT_EQ(c.username, "rotavued");
    EXPECT_EQ(c.password, QString::fromLatin1(kSecret));
    EXPECT_EQ(c.clientId, "cams-1");
    EXPECT_EQ(c.topic, "house/cams");
    EXPECT_FALSE(c.discovery);
    EXPECT_EQ(c.discoveryPrefix, "ha/disc");
    EXPECT_EQ(c.file, kFile);
    // In the file's order, codes in capitals, a missing name is the code.
    ASSERT_EQ(c.units.size(), 3u);
    EXPECT_EQ(c.units[0].code(), "A5");
    EXPECT_TRUE(c.units[0].dimmable);
    EXPECT_EQ(c.units[0].name, "Hall lamp");
    EXPECT_EQ(c.units[1].code(), "P16");
    EXPECT_FALSE(c.units[1].dimmable);
    EXPECT_EQ(c.units[1].name, "Fan, the big one");
    EXPECT_EQ(c.units[2].code(), "B1");
    EXPECT_EQ(c.units[2].name, "B1");
}

struct DefaultsCase {
    std::string name;
    const char* text;
    int port;
    bool tls;
};
void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << c.name; }

class BridgeDefaultsTest : public testing::TestWithParam<DefaultsCase> {};

TEST_P(BridgeDefaultsTest, WhatIsNotGivenNamesThisComputer) {
    const auto r = parseServiceConf(QString::fromUtf8(GetParam().text), kFile, garage());
    ASSERT_TRUE(r.config) << text(r.error);
    const BridgeConfig& c = *r.config;
    EXPECT_EQ(c.host, "localhost");
    EXPECT_EQ(c.port, GetParam().port);
    EXPECT_EQ(c.tls, GetParam().tls);
    EXPECT_EQ(c.caFile, "");
    EXPECT_EQ(c.username, "");
    EXPECT_EQ(c.password, "");
    EXPECT_EQ(c.clientId, "rotavued-garage");
    EXPECT_EQ(c.topic, "rotavue/garage");
    EXPECT_TRUE(c.discovery);
    EXPECT_EQ(c.discoveryPrefix, "homeassistant");
    EXPECT_TRUE(c.units.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BridgeDefaultsTest,
    testing::Values(DefaultsCase{"EmptyMqttSection", "[mqtt]\n", 1883, false},
                    DefaultsCase{"TlsOnIs8883", "[mqtt]\ntls = on", 8883, true},
                    DefaultsCase{"CrLfLines", "[mqtt]\r\ntls = off\r\n", 1883, false}),
    CaseName());

TEST(BridgeConfig, WithoutAnMqttSectionThereIsNoBridgeAndNoError) {
    for (const char* file : {"", "# nothing yet\n\n", "[units]\nA5 = light, Hall lamp\n"}) {
        const auto r = parseServiceConf(QString::fromUtf8(file), kFile, garage());
        EXPECT_FALSE(r.config) << file;
        EXPECT_EQ(r.error, "") << file;
    }
}

// The capture, the server of its pictures and the bridge are each there with
// their sections: the server with [http], or on its defaults with [video];
// with [http] alone it serves what there is without a capture.
struct PartsCase {
    std::string name;
    const char* text;
    bool bridge, video, http;
};
void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

class ServiceParts : public testing::TestWithParam<PartsCase> {};

TEST_P(ServiceParts, ComeWithTheirSections) {
    const PartsCase& c = GetParam();
    const auto r = parseServiceConf(QString::fromUtf8(c.text), kFile, garage());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.config.has_value(), c.bridge);
    EXPECT_EQ(r.video.has_value(), c.video);
    EXPECT_EQ(r.http.has_value(), c.http);
    if (r.video) {
        EXPECT_EQ(r.video->device, "/dev/video0");
    }
    if (r.http && !QByteArray(c.text).contains("listen")) {
        EXPECT_EQ(r.http->address, "127.0.0.1");
        EXPECT_EQ(r.http->port, 8090);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ServiceParts,
    testing::Values(
        PartsCase{"NoSectionNoPart", "# nothing yet\n", false, false, false},
        PartsCase{"TheBridgeAlone", "[mqtt]\n", true, false, false},
        PartsCase{"VideoServedOnTheDefaults", "[video]\ndevice = /dev/video0\n", false, true, true},
        PartsCase{"TheServerWithoutVideo", "[http]\nlisten = [::1]:8091\n", false, false, true},
        PartsCase{"EveryPart",
                  "[mqtt]\n[video]\ndevice = /dev/video0\n[http]\n"
                  "[units]\nA5 = light\n",
                  true, true, true}),
    CaseName());

// The cameras a file names are the rotation's, whose house the options give
// after the file is read: one of another house would never be used.
struct HouseCase {
    std::string name;
    const char* text;
    const char* house;
    const char* error;  // after "file:"; "" when the cameras are the house's
};
void PrintTo(const HouseCase& c, std::ostream* os) { *os << c.name; }

class CamerasOfTheHouse : public testing::TestWithParam<HouseCase> {};

TEST_P(CamerasOfTheHouse, AreTheOnlyOnesAFileMayName) {
    const HouseCase& c = GetParam();
    const auto r = parseServiceConf(QString::fromUtf8(c.text), kFile, garage());
    ASSERT_EQ(r.error, "");
    const QString why = camerasOutsideHouse(r, QString::fromUtf8(c.house));
    EXPECT_EQ(text(why), *c.error ? text(kFile) + ':' + c.error : "");
}

const char kSettles[] = "[video]\ndevice = /dev/video0\nA3.settle = 1\nb4.settle = 2\n";

INSTANTIATE_TEST_SUITE_P(
    Files, CamerasOfTheHouse,
    testing::Values(
        HouseCase{"NoCameraNamed", "[video]\ndevice = /dev/video0\n", "B", ""},
        HouseCase{"AlertsOfTheHouse", "[mqtt]\n[alerts]\nA3 = cams/a3\nA4 = cams/a4\n", "A", ""},
        HouseCase{"AnAlertOfAnotherHouse", "[mqtt]\n[alerts]\nA3 = cams/a3\nB4 = cams/b4\n", "A",
                  "4: B4: the cameras are in house A"},
        HouseCase{"ASettleOfAnotherHouse", kSettles, "A",
                  "4: B4.settle: the cameras are in house A"},
        HouseCase{"TheFirstInTheFile", kSettles, "C", "3: A3.settle: the cameras are in house C"},
        HouseCase{"AlertsBeforeSettles",
                  "[mqtt]\n[video]\ndevice = /dev/video0\nA3.settle = 1\n[alerts]\nA5 = cams/a5\n",
                  "B", "6: A5: the cameras are in house B"}),
    CaseName());

// Recorders' topics whose payload is the state, a zigbee2mqtt JSON topic and
// its key; several lines for one camera, one topic for several cameras. The
// hold and the minimum serve the bus's alerts with or without a bridge.
TEST(BridgeConfig, AlertsAreReadWithTheirTopicsKeysAndTimes) {
    const auto r = parseServiceConf(QStringLiteral("[mqtt]\n"
                                                   "[alerts]\n"
                                                   "hold = 20\n"
                                                   "min_show = 2.5\n"
                                                   "A3 = frigate/driveway/motion\n"
                                                   "a3 = zigbee2mqtt/Drive sensor | occupancy\n"
                                                   "A4 = frigate/driveway/motion\n"),
                                    kFile, garage());
    ASSERT_TRUE(r.config) << text(r.error);
    EXPECT_EQ(r.alerts.holdMs, 20000);
    EXPECT_EQ(r.alerts.minShowMs, 2500);
    std::vector<std::string> sources;
    for (const AlertSource& s : r.config->alerts.sources)
        sources.push_back(text(s.code() + u' ' + s.id()));
    EXPECT_EQ(sources, (std::vector<std::string>{"A3 frigate/driveway/motion",
                                                 "A3 zigbee2mqtt/Drive sensor | occupancy",
                                                 "A4 frigate/driveway/motion"}));

    const auto alone = parseServiceConf(QStringLiteral("[alerts]\nhold = 45\n"), kFile, garage());
    EXPECT_FALSE(alone.config);
    EXPECT_EQ(alone.error, "");
    EXPECT_EQ(alone.alerts.holdMs, 45000);
    EXPECT_EQ(alone.alerts.minShowMs, 5000);
}

// A file whose every refusal happens after the password was read, so that a
// message built from the configuration would show it. "@" is the files'
// folder; `line` and `message` make up the error after the file's name.
struct RefusalCase {
    std::string name;
    const char* body;  // after kHead, unless `alone`
    int line;
    const char* message;
    bool alone = false;  // the body is the whole file
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const char kHead[] = "[mqtt]\nusername = rotavued\npassword_file = @/password\n";
constexpr int kBody = 4;  // the body's first line

const RefusalCase kRefusals[] = {
    {"PortZero", "port = 0", kBody, "port = 0: give a port from 1 to 65535"},
    {"Port65536", "port = 65536", kBody, "port = 65536: give a port from 1 to 65535"},
    {"PortNotANumber", "port = abc", kBody, "port = abc: give a port from 1 to 65535"},
    {"TlsYes", "tls = yes", kBody, "tls = yes: give on or off"},
    {"DiscoveryMaybe", "\ndiscovery = maybe", kBody + 1, "discovery = maybe: give on or off"},
    {"TopicWithPlus", "topic = rotavue/+/x", kBody,
     "topic = rotavue/+/x: give topic levels such as rotavue/garage, without +, # or empty "
     "levels"},
    {"TopicWithHash", "topic = rotavue/#", kBody,
     "topic = rotavue/#: give topic levels such as rotavue/garage, without +, # or empty levels"},
    {"TopicWithEmptyLevel", "topic = rotavue//garage", kBody,
     "topic = rotavue//garage: give topic levels such as rotavue/garage, without +, # or empty "
     "levels"},
    {"TopicWithLeadingSlash", "topic = /rotavue", kBody,
     "topic = /rotavue: give topic levels such as rotavue/garage, without +, # or empty levels"},
    {"DiscoveryPrefixWithHash", "discovery_prefix = ha/#", kBody,
     "discovery_prefix = ha/#: give topic levels such as homeassistant, without +, # or empty "
     "levels"},
    // Our own status would read as Home Assistant's.
    {"DiscoveryPrefixIsTheTopic", "topic = rotavue/garage\ndiscovery_prefix = rotavue/garage",
     kBody + 1, "discovery_prefix = rotavue/garage: give a prefix other than topic"},
    {"HostWithSpace", "host = my broker", kBody, "host = my broker: give a host name or address"},
    {"ClientIdWithSpace", "client_id = my client", kBody,
     "client_id = my client: give up to 200 characters without spaces"},
    {"UnknownKey", "hots = broker", kBody,
     "hots: not a key of [mqtt]; the keys are host, port, tls, ca_file, cert_file, key_file, "
     "username, password_file, client_id, topic, discovery, discovery_prefix"},
    {"LineWithoutEquals", "host broker", kBody, "expected key = value"},
    {"UnknownSection", "[cameras]", kBody,
     "[cameras]: the sections are [mqtt], [units], [alerts], [video] and [http]"},
    {"UnclosedSection", "[units", kBody,
     "a section is [mqtt], [units], [alerts], [video] or [http]"},
    {"KeyBeforeASection", "host = broker\n[mqtt]", 1,
     "host: comes before any section; put it under [mqtt], [units], [alerts], [video] or "
     "[http]",
     true},
    {"KeyGivenTwice", "port = 1884\nhost = b\nport = 1885", kBody + 2,
     "port: given again (first on line 4)"},
    {"CaFileRelative", "tls = on\nca_file = ca.pem", kBody + 1,
     "ca_file = ca.pem: give an absolute path"},
    {"CaFileMissing", "tls = on\nca_file = @/none.pem", kBody + 1,
     "ca_file = @/none.pem: cannot read it: no such file"},
    {"CaFileAFolder", "tls = on\nca_file = @", kBody + 1,
     "ca_file = @: cannot read it: not a regular file"},
    {"CertFileWithoutKeyFile", "tls = on\ncert_file = @/client.pem", kBody + 1,
     "cert_file = @/client.pem: give key_file as well"},
    {"KeyFileWithoutCertFile", "tls = on\nkey_file = @/client.key", kBody + 1,
     "key_file = @/client.key: give cert_file as well"},
    {"CertificatesWithTlsOff", "ca_file = @/ca.pem", kBody,
     "ca_file = @/ca.pem: certificates are used only with tls = on"},
    {"PasswordFileWithoutUsername", "[mqtt]\npassword_file = @/password", 2,
     "password_file = @/password: a password needs a username as well", true},
    {"PasswordFileRelative", "[mqtt]\nusername = u\npassword_file = password", 3,
     "password_file = password: give an absolute path", true},
    {"PasswordFileOthersRead", "[mqtt]\nusername = u\npassword_file = @/open", 3,
     "password_file = @/open: mode 0644 lets others read it; chmod 600 it", true},
    // A private key is a secret as well.
    {"KeyFileOthersRead", "tls = on\ncert_file = @/client.pem\nkey_file = @/open.key", kBody + 2,
     "key_file = @/open.key: mode 0640 lets others read it; chmod 600 it"},
    // rotavued cannot ask for a passphrase: the key would fail at every connection.
    {"KeyFileWithAPassphrase", "tls = on\ncert_file = @/client.pem\nkey_file = @/locked.key",
     kBody + 2,
     "key_file = @/locked.key: it is protected by a passphrase, which rotavued cannot ask for; "
     "make a copy without one (openssl pkey -in @/locked.key -out @/locked.key.plain), chmod 600 "
     "it and give that"},
    // What the broker would refuse, long after the start.
    {"TopicWithAControlCharacter",
     "topic = rotavue/gar\x01"
     "age",
     kBody, "topic = rotavue/gar\\x01age: U+0001 is a control character, which brokers refuse"},
    {"DiscoveryPrefixWithDel",
     "discovery_prefix = home\x7F"
     "assistant",
     kBody,
     "discovery_prefix = home\\x7Fassistant: U+007F is a control character, which brokers "
     "refuse"},
    {"ClientIdWithANoncharacter", "client_id = cams\uFDD0", kBody,
     "client_id = cams\uFDD0: U+FDD0 is a noncharacter, which brokers refuse"},
    {"UsernameWithANoncharacter", "[mqtt]\nusername = rot\uFFFE", 2,
     "username = rot\uFFFE: U+FFFE is a noncharacter, which brokers refuse", true},
    {"AlertTopicWithAnEscape", "[alerts]\nA3 = frigate/\x1B/motion", kBody + 1,
     "A3 = frigate/\\x1B/motion: U+001B is a control character, which brokers refuse"},
    // One of the bridge's own would take its messages from it.
    {"AlertTopicOfALampsCommands",
     "[units]\nA5 = light, Hall\n[alerts]\nA2 = rotavue/garage/A5/set", kBody + 3,
     "A2 = rotavue/garage/A5/set: the bridge's own topic (rotavue/garage/+/set); give the topic "
     "a recorder or a sensor publishes on"},
    {"AlertTopicOfHomeAssistantsReturn", "[alerts]\nA2 = homeassistant/status", kBody + 1,
     "A2 = homeassistant/status: the bridge's own topic (homeassistant/status); give the topic "
     "a recorder or a sensor publishes on"},
    {"AlertTopicTheBridgePublishes", "[alerts]\nA2 = rotavue/garage/status", kBody + 1,
     "A2 = rotavue/garage/status: the bridge's own topic (rotavue/garage/#); give the topic a "
     "recorder or a sensor publishes on"},
    {"UnitOfHouseQ", "[units]\nQ1 = light, Lamp", kBody + 1,
     "Q1: not a unit; give a house letter A to P and a unit 1 to 16, such as A5"},
    // Its upper case is I, a house letter: the letter itself is not one.
    {"UnitOfDotlessI",
     "[units]\n\u0131"
     "5 = light, Lamp",
     kBody + 1,
     "\u0131"
     "5: not a unit; give a house letter A to P and a unit 1 to 16, such as A5"},
    {"Unit17", "[units]\nA17 = light, Lamp", kBody + 1,
     "A17: not a unit; give a house letter A to P and a unit 1 to 16, such as A5"},
    {"Unit0", "[units]\nA0 = light, Lamp", kBody + 1,
     "A0: not a unit; give a house letter A to P and a unit 1 to 16, such as A5"},
    {"UnitWithLeadingZero", "[units]\nA05 = light, Lamp", kBody + 1,
     "A05: not a unit; give a house letter A to P and a unit 1 to 16, such as A5"},
    {"UnitOfKindDimmer", "[units]\nA5 = dimmer, Hall", kBody + 1,
     "A5 = dimmer, Hall: give light (a lamp module) or switch (an appliance module), then a "
     "comma and a name"},
    {"UnitGivenTwiceInAnotherCase", "[units]\na5 = light, Hall\nA5 = switch, Fan", kBody + 2,
     "A5: given again (first on line 5)"},
    {"AlertOfHouseQ", "[alerts]\nQ3 = frigate/driveway/motion", kBody + 1,
     "Q3: not a key of [alerts]; give hold, min_show, or a camera such as A3 = its topic"},
    {"AlertTopicWithWildcard", "[alerts]\nA3 = frigate/+/motion", kBody + 1,
     "A3 = frigate/+/motion: give a topic without +, # or empty levels, then optionally | and "
     "the JSON key of the state"},
    {"AlertTopicEmpty", "[alerts]\nA3 = | occupancy", kBody + 1,
     "A3 = | occupancy: give a topic without +, # or empty levels, then optionally | and the "
     "JSON key of the state"},
    {"AlertKeyEmpty", "[alerts]\nA4 = zigbee2mqtt/Porch sensor |", kBody + 1,
     "A4 = zigbee2mqtt/Porch sensor |: give the JSON key of the state after |, such as "
     "occupancy"},
    {"AlertHoldZero", "[alerts]\nhold = 0", kBody + 1,
     "hold = 0: give seconds from 0.001 to 2147483.647"},
    {"AlertMinShowNegative", "[alerts]\nmin_show = -1", kBody + 1,
     "min_show = -1: give seconds from 0 to 2147483.647"},
    {"AlertHoldTwice", "[alerts]\nhold = 20\nhold = 30", kBody + 2,
     "hold: given again (first on line 5)"},
    // Without a broker nothing would ever be heard on it.
    {"AlertTopicWithoutMqtt", "[alerts]\nA3 = frigate/driveway/motion", 2,
     "A3: an alert topic needs the broker of an [mqtt] section", true},
    // The capture's and the server's lines, beside a bridge or alone.
    {"VideoFpsOutOfRange", "[video]\ndevice = /dev/video0\nfps = 31", kBody + 2,
     "fps = 31: give frames per second from 1 to 30"},
    {"VideoWithoutDevice", "[alerts]\nhold = 10\n[video]\nsize = 720x480", 3,
     "[video]: give device = the capture device, such as /dev/video0 or a /dev/v4l/by-id/ link",
     true},
    {"HttpBeyondLoopbackWithoutPassword",
     "[video]\ndevice = /dev/video0\n[http]\nlisten = 0.0.0.0:8090", 4,
     "listen = 0.0.0.0:8090: beyond this computer anyone on the network could watch the "
     "cameras; give password_file as well",
     true},
};

class BridgeRefusal : public testing::TestWithParam<RefusalCase> {
protected:
    Files files;

    void SetUp() override {
        files.write(QStringLiteral("password"), kSecret + '\n');
        files.write(QStringLiteral("open"), kSecret + '\n', 0644);
        files.write(QStringLiteral("ca.pem"), "ca");
        files.write(QStringLiteral("client.pem"), "cert");
        files.write(QStringLiteral("client.key"), privateKey(files, false));
        files.write(QStringLiteral("open.key"), privateKey(files, false), 0640);
        files.write(QStringLiteral("locked.key"), privateKey(files, true));
    }
};

TEST_P(BridgeRefusal, NamesTheFileTheLineAndWhatIsAccepted) {
    const RefusalCase& c = GetParam();
    const QString body = QString::fromUtf8(c.body);
    const QString file = files.expand(c.alone ? body : QString::fromUtf8(kHead) + body);
    const auto r = parseServiceConf(file, kFile, garage());
    EXPECT_FALSE(r.config);
    EXPECT_EQ(text(r.error), text(QStringLiteral("%1:%2: %3")
                                      .arg(kFile)
                                      .arg(c.line)
                                      .arg(files.expand(QString::fromUtf8(c.message)))));
    EXPECT_FALSE(r.error.contains(QString::fromLatin1(kSecret)));
}

INSTANTIATE_TEST_SUITE_P(Values, BridgeRefusal, testing::ValuesIn(kRefusals), CaseName());

// The secret files: only the owner may read them, one line, not empty.
struct SecretCase {
    std::string name;
    enum Kind { File, Folder, Missing, Fifo, LinkToFile, LinkToFolder } kind;
    QByteArray content;
    mode_t mode;
    const char* secret;  // nullptr: refused
    const char* error;   // after "<path>: "
};
void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.name; }

const SecretCase kSecrets[] = {
    {"OwnerOnly", SecretCase::File, "s3cret\n", 0600, "s3cret", ""},
    {"OwnerReadOnly", SecretCase::File, "s3cret", 0400, "s3cret", ""},
    {"CrLfEnded", SecretCase::File, "s3cret\r\n", 0600, "s3cret", ""},
    {"SpacesKept", SecretCase::File, " s3 cret \n", 0600, " s3 cret ", ""},
    {"GroupMayRead", SecretCase::File, "s3cret\n", 0640, nullptr,
     "mode 0640 lets others read it; chmod 600 it"},
    {"EveryoneMayRead", SecretCase::File, "s3cret\n", 0644, nullptr,
     "mode 0644 lets others read it; chmod 600 it"},
    {"OthersButNotGroupMayRead", SecretCase::File, "s3cret\n", 0604, nullptr,
     "mode 0604 lets others read it; chmod 600 it"},
    {"Empty", SecretCase::File, "", 0600, nullptr, "empty"},
    {"OnlyANewline", SecretCase::File, "\n", 0600, nullptr, "empty"},
    {"TwoLines", SecretCase::File, "s3cret\nmore\n", 0600, nullptr, "more than one line"},
    {"OneNewlineStrippedOnly", SecretCase::File, "s3cret\n\n", 0600, nullptr, "more than one line"},
    {"LargerThan4096Bytes", SecretCase::File, QByteArray(4097, 'x'), 0600, nullptr,
     "larger than 4096 bytes"},
    {"AFolder", SecretCase::Folder, {}, 0700, nullptr, "not a regular file"},
    // Refused before it is opened: an open would wait on a FIFO, and would
    // raise a serial port's lines.
    {"AFifo", SecretCase::Fifo, {}, 0600, nullptr, "not a regular file"},
    {"ALinkToTheFile", SecretCase::LinkToFile, "s3cret\n", 0600, "s3cret", ""},
    {"ALinkToAFolder", SecretCase::LinkToFolder, {}, 0700, nullptr, "not a regular file"},
    {"Missing", SecretCase::Missing, {}, 0600, nullptr, "No such file or directory"},
};

class SecretFile : public testing::TestWithParam<SecretCase> {};

TEST_P(SecretFile, IsReadOnlyWhenNoOneElseMayReadIt) {
    const SecretCase& c = GetParam();
    Files files;
    QString path = files.path(QStringLiteral("secret"));
    if (c.kind == SecretCase::File) files.write(QStringLiteral("secret"), c.content, c.mode);
    if (c.kind == SecretCase::Folder) {
        ASSERT_TRUE(QDir().mkdir(path));
    }
    if (c.kind == SecretCase::Fifo) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), c.mode), 0);
    }
    if (c.kind == SecretCase::LinkToFile || c.kind == SecretCase::LinkToFolder) {
        const QString target = files.path(QStringLiteral("target"));
        if (c.kind == SecretCase::LinkToFile) {
            files.write(QStringLiteral("target"), c.content, c.mode);
        } else {
            ASSERT_TRUE(QDir().mkdir(target));
        }
        ASSERT_TRUE(QFile::link(target, path));
    }
    QString error;
    const QString secret = readSecretFile(path, &error);
    if (c.secret) {
        EXPECT_EQ(text(secret), c.secret);
        EXPECT_EQ(error, "");
    } else {
        EXPECT_EQ(secret, "");
        EXPECT_EQ(text(error), text(path) + ": " + c.error);
        const QByteArray firstLine = c.content.split('\n').first();
        if (!firstLine.isEmpty()) {
            EXPECT_FALSE(error.contains(QString::fromLatin1(firstLine)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SecretFile, testing::ValuesIn(kSecrets), CaseName());

// systemd's credential, when the unit loads one, wins over password_file.
struct PasswordCase {
    std::string name;
    const char* conf;
    bool credentialsDirectory;  // $CREDENTIALS_DIRECTORY is set
    const char* credential;     // its mqtt-password; nullptr: none
    mode_t credentialMode;
    const char* password;  // nullptr: refused with `error`
    const char* error;     // after "<file>"
};
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

const char kUserWithFile[] = "[mqtt]\nusername = u\npassword_file = @/password\n";

const PasswordCase kPasswords[] = {
    {"FromPasswordFile", kUserWithFile, false, nullptr, 0600, "from-file", ""},
    {"CredentialWins", kUserWithFile, true, "from-credential", 0600, "from-credential", ""},
    {"CredentialWithoutPasswordFile", "[mqtt]\nusername = u\n", true, "from-credential", 0600,
     "from-credential", ""},
    {"NoCredentialInTheFolder", kUserWithFile, true, nullptr, 0600, "from-file", ""},
    {"NoPasswordAtAll", "[mqtt]\nusername = u\n", true, nullptr, 0600, "", ""},
    {"CredentialOthersMayRead", kUserWithFile, true, "from-credential", 0644, nullptr,
     ": the mqtt-password credential: @/credentials/mqtt-password: mode 0644 lets others read "
     "it; chmod 600 it"},
    {"CredentialWithoutUsername", "[mqtt]\n", true, "from-credential", 0600, nullptr,
     ": a password needs a username in [mqtt]"},
};

class BridgePassword : public testing::TestWithParam<PasswordCase> {};

TEST_P(BridgePassword, ComesFromTheCredentialOrThePasswordFile) {
    const PasswordCase& c = GetParam();
    Files files;
    files.write(QStringLiteral("password"), "from-file\n");
    QDir().mkpath(files.path(QStringLiteral("credentials")));
    if (c.credential) {
        files.write(QStringLiteral("credentials/mqtt-password"), QByteArray(c.credential) + '\n',
                    c.credentialMode);
    }
    const auto r = parseServiceConf(
        files.expand(QString::fromUtf8(c.conf)), kFile,
        garage(c.credentialsDirectory ? files.path(QStringLiteral("credentials")) : QString()));
    if (c.password) {
        ASSERT_TRUE(r.config) << text(r.error);
        EXPECT_EQ(text(r.config->password), c.password);
    } else {
        EXPECT_FALSE(r.config);
        EXPECT_EQ(text(r.error), text(kFile + files.expand(QString::fromUtf8(c.error))));
        EXPECT_FALSE(r.error.contains(QStringLiteral("from-")));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, BridgePassword, testing::ValuesIn(kPasswords), CaseName());

// A user's folder and two system folders, none of them the machine's.
class BridgeLookup : public testing::Test {
protected:
    Files files;
    const QString home = files.path(QStringLiteral("home"));
    const QString configHome = files.path(QStringLiteral("home/.config"));
    const QString configDirs = files.expand(QStringLiteral("@/first:@/second"));
    ScopedEnvironment homeVariable{"HOME", QFile::encodeName(home).constData()};
    ScopedEnvironment configHomeVariable{"XDG_CONFIG_HOME",
                                         QFile::encodeName(configHome).constData()};
    ScopedEnvironment configDirsVariable{"XDG_CONFIG_DIRS",
                                         QFile::encodeName(configDirs).constData()};
    ScopedEnvironment credentials{"CREDENTIALS_DIRECTORY", nullptr};

    // A rotavued.conf in `folder` whose host says where it was.
    QString conf(const QString& folder, const QByteArray& extra = {}) {
        return files.write(folder + QStringLiteral("/rotavue/rotavued.conf"),
                           "[mqtt]\nhost = " + folder.toUtf8().replace('/', '-') + '\n' + extra);
    }
};

TEST_F(BridgeLookup, TheUsersFileComesBeforeTheSystemFolders) {
    conf(QStringLiteral("second"));
    auto r = loadServiceConf();
    ASSERT_TRUE(r.config) << text(r.error);
    EXPECT_EQ(r.config->host, "second");
    EXPECT_EQ(r.config->file, files.path(QStringLiteral("second/rotavue/rotavued.conf")));

    conf(QStringLiteral("first"));
    r = loadServiceConf();
    ASSERT_TRUE(r.config) << text(r.error);
    EXPECT_EQ(r.config->host, "first");

    const QString user = conf(QStringLiteral("home/.config"));
    r = loadServiceConf();
    ASSERT_TRUE(r.config) << text(r.error);
    EXPECT_EQ(r.config->host, "home-.config");
    EXPECT_EQ(r.config->file, user);
    EXPECT_EQ(r.config->clientId, QStringLiteral("rotavued-") + QSysInfo::machineHostName());
}

TEST_F(BridgeLookup, TheFirstFileFoundIsTheOneUsedEvenWithoutAnMqttSection) {
    conf(QStringLiteral("second"));
    files.write(QStringLiteral("first/rotavue/rotavued.conf"), "# the bridge is off here\n");
    const auto r = loadServiceConf();
    EXPECT_FALSE(r.config);
    EXPECT_EQ(r.error, "");
}

TEST_F(BridgeLookup, NoFileIsNoBridge) {
    const auto r = loadServiceConf();
    EXPECT_FALSE(r.config);
    EXPECT_EQ(r.error, "");
}

TEST_F(BridgeLookup, TheCredentialsDirectoryIsTakenFromTheEnvironment) {
    const QString credentialsDirectory = files.path(QStringLiteral("credentials"));
    ScopedEnvironment set{"CREDENTIALS_DIRECTORY",
                          QFile::encodeName(credentialsDirectory).constData()};
    files.write(QStringLiteral("credentials/mqtt-password"), kSecret);
    conf(QStringLiteral("home/.config"), "username = rotavued\n");
    const auto r = loadServiceConf();
    ASSERT_TRUE(r.config) << text(r.error);
    EXPECT_EQ(r.config->password, QString::fromLatin1(kSecret));
}

}  // namespace
