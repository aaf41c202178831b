#pragma once

// What each of the bridge's topic families shares: the connection to publish
// on, the log, and the configuration with the bridge's own topic.

#include <QString>
#include <QTextStream>

#include "mqttclient.h"
#include "refusal.h"
#include "serviceconf.h"

// The bridge's log lines. Topics and payloads come from whoever may publish
// to the broker: a line break in one must not make a log line of its own.
class BridgeLog {
public:
    explicit BridgeLog(QTextStream& log) : m_log(log) {}
    void line(const QString& line);
    // A message that is not acted on; nothing is sent.
    void ignored(const QString& topic, const QString& why);
    // A command the rotation refused, `what` its topic (and payload): the
    // line names the refusal's kind, so that a reader of the log tells a
    // wrong command from a moment, a port or a wire that stood in its way.
    void refused(const QString& what, const Refusal& why);

private:
    QTextStream& m_log;
};

// Longer payloads are ignored: every command we take is a few bytes.
inline constexpr int kMaxPayload = 256;

struct BridgeContext {
    const BridgeConfig& config;
    MqttClient& client;
    BridgeLog& log;
    // The topics we answer and publish, under the configured topic.
    QString topic(const QString& suffix) const { return config.topic + u'/' + suffix; }
};
