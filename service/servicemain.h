#pragma once

// The main of rotavued, shared with tools/rotavued_demo.cpp so that the two
// cannot drift apart: options, signals, the bus name, the event loop.

#include <QString>
#include <QTextStream>
#include <functional>
#include <memory>

#include "rotationservice.h"
#include "serviceoptions.h"

// What differs between the programs that run the service.
struct ServiceHost {
    // The program's name, at the start of its messages.
    QString name;
    // Options left out come from the window's saved settings.
    bool readSettings = true;
    // rotavued.conf's [mqtt] section starts the MQTT bridge.
    bool readBridgeConfig = true;
    // The service, once the options are read, with its engine and port lookup.
    std::function<std::unique_ptr<RotationService>(const ServiceConfig& config, QTextStream& log)>
        makeService;
};

// Parses the options, builds the service, takes the bus name and runs the
// event loop until SIGTERM or SIGINT, which stop the rotation as Stop does.
// Returns the exit status (kServiceDone, kServiceFailed, kServiceUnusable).
int runService(int argc, char* argv[], const ServiceHost& host);
