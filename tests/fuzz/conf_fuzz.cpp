// Fuzz target for rotavued.conf: any bytes, read as the whole file the way
// loadServiceConf reads it, give a bridge, an error that points into the
// file, or neither, and a bridge accepted is one the service can run as it
// stands: a broker to connect to, topics the broker takes, units of the
// house codes, alert topics that are not the bridge's own, holds a timer
// takes; a capture and a server likewise: values in their ranges, and a
// password wherever the server listens beyond loopback. "@/" in the input stands for a folder of
// files a configuration may name (a password file, a certificate).

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "alertinput.h"
#include "brokertext.h"
#include "fuzzinput.h"
#include "serviceconf.h"

namespace {

const QString kFile = QStringLiteral("/etc/xdg/rotavue/rotavued.conf");
// loadServiceConf reads no more.
constexpr qsizetype kMaxFile = 64 * 1024;

void write(const QString& path, const QByteArray& content, mode_t mode) {
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(),
                  "the fuzzer can write its own files", path.toStdString());
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Made once: every input that names them finds the same files.
QByteArray filesFolder() {
    static const QTemporaryDir folder;
    static const QByteArray path = [] {
        fuzz::require(folder.isValid(), "the fuzzer has a folder of its own");
        write(folder.filePath(QStringLiteral("password")), "n0t-a-secret\n", 0600);
        write(folder.filePath(QStringLiteral("readable-password")), "n0t-a-secret\n", 0644);
        write(folder.filePath(QStringLiteral("ca.pem")), "not a certificate\n", 0644);
        write(folder.filePath(QStringLiteral("client.pem")), "not a certificate\n", 0644);
        write(folder.filePath(QStringLiteral("client.key")), "not a key\n", 0600);
        return QFile::encodeName(folder.path() + u'/');
    }();
    return path;
}

// As loadServiceConf refuses a file before parsing it.
bool readable(const QByteArray& content) {
    if (content.size() > kMaxFile) return false;
    for (const QByteArray& line : content.split('\n')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(line);
        if (utf8.hasError()) return false;
    }
    return true;
}

std::string shown(const QString& text) { return text.toStdString(); }

void checkError(const QString& error, const QString& text) {
    fuzz::require(error.startsWith(kFile + u':'), "an error starts with the file's name",
                  shown(error));
    // It goes to a terminal or the journal: the file's bytes must not steer either.
    fuzz::require(std::none_of(error.begin(), error.end(),
                               [](QChar c) { return c.category() == QChar::Other_Control; }),
                  "an error holds no control character", shown(error));
    // "file:12: what" names line 12; "file: what" no line.
    const QString rest = error.mid(kFile.size() + 1);
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') ++digits;
    if (digits == 0) return;
    fuzz::require(rest.mid(digits).startsWith(u':'), "an error's line number ends in a colon",
                  shown(error));
    const qint64 line = rest.left(digits).toLongLong();
    fuzz::require(line >= 1 && line <= text.count(u'\n') + 1, "an error names a line of the file",
                  shown(error));
}

bool hasSpace(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace()) return true;
    }
    return false;
}

bool isUnitOfAHouse(const QString& house, int unit) {
    return house.size() == 1 && house[0] >= u'A' && house[0] <= u'P' && unit >= 1 && unit <= 16;
}

void checkTopic(const QString& topic, const char* promise) {
    fuzz::require(isPublishTopic(topic) && isPlainTopic(topic), promise, shown(topic));
}

void checkAlerts(const AlertsConfig& alerts) {
    fuzz::require(alerts.holdMs >= 1, "an alert's hold is from 1 ms on",
                  std::to_string(alerts.holdMs));
    fuzz::require(alerts.minShowMs >= 0, "an alert's minimum show is from 0 ms on",
                  std::to_string(alerts.minShowMs));
}

void checkVideo(const VideoConfig& video) {
    fuzz::require(video.device.startsWith(u'/'), "the capture device is an absolute path",
                  shown(video.device));
    const bool noSize = video.width == 0 && video.height == 0;
    const bool size = video.width >= 16 && video.width <= 4096 && video.height >= 16 &&
                      video.height <= 4096 && video.width % 2 == 0 && video.height % 2 == 0;
    fuzz::require(noSize || size, "a capture size is even and 16 to 4096 each way",
                  std::to_string(video.width) + "x" + std::to_string(video.height));
    fuzz::require(video.fps >= 1 && video.fps <= 30, "1 to 30 frames a second",
                  std::to_string(video.fps));
    fuzz::require(video.quality >= 1 && video.quality <= 100, "a JPEG quality of 1 to 100",
                  std::to_string(video.quality));
    fuzz::require(video.keepaliveMs >= 1000 && video.keepaliveMs <= 60000,
                  "a keepalive of 1 to 60 s", std::to_string(video.keepaliveMs));
    fuzz::require(video.publishEveryMs >= 1000 && video.publishEveryMs <= 3600000,
                  "an image published at most every 1 to 3600 s",
                  std::to_string(video.publishEveryMs));
    QSet<QString> cameras;
    for (const CameraSettle& own : video.cameraSettles) {
        const QString code = QString::fromStdString(own.camera.text());
        fuzz::require(isUnitOfAHouse(code.left(1), own.camera.unit),
                      "a camera's settle is of a house A to P and a unit 1 to 16", shown(code));
        fuzz::require(!cameras.contains(code), "a camera has one settle of its own", shown(code));
        cameras.insert(code);
    }
    for (const int ms : {video.settleMs, video.settleMsOf({'A', 1})})
        fuzz::require(ms >= 0 && ms <= 10000, "a settle of 0 to 10 s", std::to_string(ms));
}

void checkHttp(const HttpConfig& http) {
    fuzz::require(http.port >= 1 && http.port <= 65535, "the server's port is 1 to 65535",
                  std::to_string(http.port));
    // Else anyone on the network could watch the cameras.
    fuzz::require(http.loopback || http.password.isSet(),
                  "beyond loopback the server asks for a password", shown(http.address));
    fuzz::require(http.password.isSet() == !http.user.isEmpty(),
                  "a user and a password, or neither", shown(http.user));
    fuzz::require(http.tlsCert.isEmpty() == http.tlsKey.isEmpty(),
                  "HTTPS has a certificate and a key", shown(http.tlsCert));
}

void checkConfig(const BridgeConfig& config) {
    fuzz::require(!config.host.isEmpty() && !hasSpace(config.host),
                  "the broker's host is a name without spaces", shown(config.host));
    fuzz::require(config.port >= 1 && config.port <= 65535, "the broker's port is 1 to 65535",
                  std::to_string(config.port));
    checkTopic(config.topic, "the topic is one to publish to, without wildcards or empty levels");
    checkTopic(config.discoveryPrefix,
               "the discovery prefix is one to publish to, without wildcards or empty levels");

    QSet<QString> codes;
    for (const BridgeUnit& unit : config.units) {
        fuzz::require(isUnitOfAHouse(unit.house, unit.unit),
                      "a unit of [units] is a house A to P and a unit 1 to 16", shown(unit.code()));
        fuzz::require(!codes.contains(unit.code()), "no unit is given twice in [units]",
                      shown(unit.code()));
        codes.insert(unit.code());
    }

    checkAlerts(config.alerts);
    const QStringList own = bridgeSubscriptions(config) << config.topic + QStringLiteral("/#");
    for (const AlertSource& source : config.alerts.sources) {
        fuzz::require(isUnitOfAHouse(source.house, source.unit),
                      "an alert's camera is a house A to P and a unit 1 to 16",
                      shown(source.code()));
        fuzz::require(brokerTextProblem(source.topic).isEmpty(),
                      "an alert topic is text the broker takes", shown(source.topic));
        // Else the bridge's own messages (a lamp's command, Home Assistant's
        // return) would raise alerts, or alerts would be taken as commands.
        for (const QString& filter : own) {
            fuzz::require(!topicMatches(filter, source.topic),
                          "an alert topic is none of the bridge's own",
                          shown(source.topic + QStringLiteral(" in ") + filter));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    content.replace("@/", filesFolder());
    if (!readable(content)) return 0;
    // The parser looks at the files a configuration names; none may be a
    // device, however the path gets there.
    for (const char* system : {"/dev/", "/proc/", "/sys/"}) {
        if (content.contains(system)) return 0;
    }
    const QString text = QString::fromUtf8(content);
    const ServiceConfResult result =
        parseServiceConf(text, kFile, BridgeDefaults{QStringLiteral("garage"), QString()});

    fuzz::require(result.error.isEmpty() || !(result.config || result.video || result.http),
                  "a bridge, a capture or a server, or an error, never both", shown(result.error));
    if (!result.error.isEmpty()) {
        checkError(result.error, text);
        return 0;
    }
    checkAlerts(result.alerts);
    if (result.config) checkConfig(*result.config);
    fuzz::require(!result.video || result.http, "a capture's pictures are served",
                  shown(result.file));
    if (result.video) checkVideo(*result.video);
    if (result.http) checkHttp(*result.http);
    return 0;
}
