#pragma once

// rotavued.conf: read once at the start, each section by its own reader
// (conffile.h has the sections). Every value is checked, so that a mistake
// ends the service with the line to correct instead of surfacing months
// later.

#include <QString>
#include <optional>
#include <vector>

#include "alertssection.h"
#include "httpsection.h"
#include "mqttsection.h"
#include "unitssection.h"
#include "videosection.h"

// The broker's connection, and what the bridge offers on it.
struct BridgeConfig : MqttSection {
    std::vector<BridgeUnit> units;
    AlertsConfig alerts;
    // The file read and the password's source, for messages; never the password.
    QString file;
};

// What a configuration file amounts to: no bridge (no [mqtt] section, or no
// file), a bridge, or why the file cannot be used.
struct ServiceConfResult {
    std::optional<BridgeConfig> config;
    QString error;  // "file:line: key: what is wrong; what is accepted"
    // [alerts]: the hold and the minimum serve alerts from the bus as well,
    // with or without a bridge.
    AlertsConfig alerts;
    // [video]: no capture without it.
    std::optional<VideoConfig> video;
    // The server of the cameras' pictures, with [http] or [video] (on the
    // defaults of [http] then). With [http] and no [video] it still runs and
    // serves what there is without a capture: no camera's picture.
    std::optional<HttpConfig> http;
    // The file read, for messages; "" when there is none.
    QString file;
};

// Parses the text of `file`. Files named in it (the passwords', the
// certificates) are checked and the passwords read.
ServiceConfResult parseServiceConf(const QString& text, const QString& file,
                                   const BridgeDefaults& defaults);

// The first rotavued.conf of the XDG lookup, parsed; no bridge when there is none.
ServiceConfResult loadServiceConf();

// The cameras the file names ([alerts]' topics, [video]'s own settles) are
// the rotation's, of its house `house` (upper case): "" when they are, else
// "file:line: B3: the cameras are in house A". The house comes from the
// options, after the file is read.
QString camerasOutsideHouse(const ServiceConfResult& conf, const QString& house);
