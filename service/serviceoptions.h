#pragma once

// rotavued's command line, completed from the settings file the window saves.
// Everything is checked here, before anything reaches a port.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

#include "settingsfile.h"

struct ServiceConfig {
    int portNumber = 0;  // when the port was given by number
    QString devicePath;  // when it was given by path (a /dev/serial/by-id/... link)
    int intervalMs = 5000;
    QString houseCode;
    QString startText;
    QString endText;
    bool stopped = false;  // --stopped: wait for Start
    std::map<int, double> dwell;
    std::set<int> skipped;
    // The units of the house that rotavued.conf's [alerts] bring to the screen.
    std::set<int> alertCameras;
    // A box nobody watches shows the first camera from the start, not after
    // its seconds: a start takes its first step at once.
    bool firstStepAtOnce = true;
    // Nothing tells what a run before this one left on (it leaves its camera
    // on when it ends): each camera goes off before the first comes on.
    bool camerasMayBeOn = true;
};

// What the command line asks for: a rotation, or just a text to print.
struct ServiceRequest {
    enum class Kind { Run, Help, Version, BadArguments } kind = Kind::Run;
    QString message;  // the help or version text, or what is wrong
    ServiceConfig config;
};

// Exit statuses.
inline constexpr int kServiceDone = 0;
inline constexpr int kServiceFailed = 1;    // no bus name, or the bus would not have us
inline constexpr int kServiceUnusable = 2;  // arguments or settings that cannot rotate

QString serviceUsage();

// `settings` is the window's file as loaded, or nothing when there is none.
ServiceRequest parseServiceArguments(const QStringList& args,
                                     const std::optional<SettingsRecord>& settings);
