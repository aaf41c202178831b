#include "videoparts.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include "basicauth.h"
#include "camerapaths.h"
#include "httpserver.h"
#include "v4l2calls.h"
#include "videofeed.h"

namespace {

VideoFeed::Options feedOptions(const VideoConfig& video) {
    VideoFeed::Options options;
    options.device = video.device.toStdString();
    options.width = video.width;
    options.height = video.height;
    options.fps = video.fps;
    options.quality = video.quality;
    options.settleMs = video.settleMs;
    for (const CameraSettle& own : video.cameraSettles)
        options.cameraSettleMs.emplace_back(own.camera, own.settleMs);
    return options;
}

// A file the configuration named, whole; "" with `why` set when it cannot be read.
std::string fileText(const QString& path, QString& why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll().toStdString();
}

}  // namespace

std::pair<std::unique_ptr<VideoParts>, QString> VideoParts::start(
    const ServiceConfResult& conf, RotationController& rotation, QTextStream& log,
    std::shared_ptr<V4l2Calls> calls) {
    if (!conf.video && !conf.http) return {};
    std::unique_ptr<VideoParts> parts(new VideoParts(log));
    if (conf.video) {
        if (!calls) calls = std::make_shared<SystemV4l2Calls>();
        const VideoConfig& video = *conf.video;
        parts->m_feed = std::make_unique<VideoFeed>(feedOptions(video), rotation, parts->m_store,
                                                    std::move(calls));
        VideoParts* self = parts.get();
        connect(parts->m_feed.get(), &VideoFeed::stateChanged, self, [self](const QString& state) {
            self->m_log << "video: " << state << Qt::endl;
            emit self->stateChanged(state);
        });
    }
    const HttpConfig http = conf.http.value_or(HttpConfig{});
    HttpSettings settings;
    settings.host = http.address.toStdString();
    settings.port = static_cast<std::uint16_t>(http.port);
    if (http.password.isSet()) {
        settings.authorizes = [user = http.user.toStdString(), password = http.password](
                                  std::string_view givenUser, std::string_view givenPassword) {
            // Both compared, whichever is wrong.
            const bool userMatches = sameInConstantTime(givenUser, user);
            const bool passwordMatches = password.matches(
                QByteArrayView(givenPassword.data(), static_cast<qsizetype>(givenPassword.size())));
            return userMatches && passwordMatches;
        };
    }
    if (!http.tlsCert.isEmpty()) {
        QString why;
        settings.certificatePem = fileText(http.tlsCert, why);
        if (why.isEmpty()) settings.keyPem = fileText(http.tlsKey, why);
        if (!why.isEmpty()) return {nullptr, QStringLiteral("http: ") + why};
    }
    const int keepaliveMs = conf.video ? conf.video->keepaliveMs : 5000;
    auto paths =
        std::make_shared<CameraPaths>(parts->m_store, std::chrono::milliseconds(keepaliveMs),
                                      [] { return QDateTime::currentMSecsSinceEpoch(); });
    auto [server, failure] = HttpServer::start(
        settings, [paths](const HttpRequest& request) { return paths->answer(request); });
    if (failure)
        return {nullptr, QStringLiteral("http: ") + QString::fromStdString(failure->description)};
    parts->m_server = std::move(server);
    const QString scheme =
        settings.certificatePem.empty() ? QStringLiteral("http") : QStringLiteral("https");
    const auto urlOf = [&](const QString& host) {
        return QStringLiteral("%1://%2:%3/")
            .arg(scheme, host.contains(u':') ? u'[' + host + u']' : host)
            .arg(parts->m_server->port());
    };
    log << "http: serving the cameras on " << urlOf(http.address) << Qt::endl;
    if (!http.loopback) {
        // Listening on every address, the box is reached by its name.
        const bool any =
            http.address == QLatin1String("0.0.0.0") || http.address == QLatin1String("::");
        parts->m_serverUrl = urlOf(any ? QSysInfo::machineHostName() : http.address) +
                             QStringLiteral("cameras.json");
    }
    if (conf.video) parts->m_publishEveryMs = conf.video->publishEveryMs;
    return {std::move(parts), QString()};
}

VideoParts::VideoParts(QTextStream& log) : m_log(log) {}

VideoParts::~VideoParts() {
    m_store.close();
    m_server.reset();
    m_feed.reset();
}

QString VideoParts::state() const { return m_feed ? m_feed->state() : QStringLiteral("off"); }
