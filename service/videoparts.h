#pragma once

// The video and its server as rotavued runs them, from rotavued.conf's
// [video] and [http]: the pictures every camera has, the capture that makes
// them (with [video]), and the HTTP server that serves them (with either).
// Nothing here is asked by the rotation: a device missing, taken or pulled
// out is a state and a log line, and the capture tries again by itself.

#include <QObject>
#include <QString>
#include <QTextStream>
#include <memory>

#include "framestore.h"
#include "serviceconf.h"

class HttpServer;
class RotationController;
class V4l2Calls;
class VideoFeed;

class VideoParts : public QObject {
    Q_OBJECT

public:
    // Starts what the file asks for; none and no reason when it asks for
    // nothing, or none and why the service cannot run (the server cannot
    // listen, its certificate cannot be read).
    static std::pair<std::unique_ptr<VideoParts>, QString> start(
        const ServiceConfResult& conf, RotationController& rotation, QTextStream& log,
        std::shared_ptr<V4l2Calls> calls = {});
    // The server ends first (its streams with it), then the capture.
    ~VideoParts() override;

    FrameStore& store() { return m_store; }
    // Null without [video].
    VideoFeed* feed() { return m_feed.get(); }
    // "off", "capturing", or "waiting: <why>".
    QString state() const;
    // Where other computers reach the server; "" while it listens on loopback only.
    QString serverUrl() const { return m_serverUrl; }
    // How often, at most, a camera's picture goes to MQTT while it is on.
    int publishEveryMs() const { return m_publishEveryMs; }

signals:
    void stateChanged(const QString& state);

private:
    explicit VideoParts(QTextStream& log);

    QTextStream& m_log;
    FrameStore m_store;
    std::unique_ptr<VideoFeed> m_feed;
    std::unique_ptr<HttpServer> m_server;
    QString m_serverUrl;
    int m_publishEveryMs = 5000;
};
