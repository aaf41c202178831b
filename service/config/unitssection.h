#pragma once

// rotavued.conf's [units]: the lamps and appliances the house's automation
// may switch, each a unit code, its kind and the name Home Assistant shows.

#include <QString>
#include <optional>
#include <vector>

#include "conffile.h"

// A lamp module (dimmable, a "light") or an appliance module (a "switch").
struct BridgeUnit {
    QString house;  // "A" to "P"
    int unit = 0;   // 1 to 16
    bool dimmable = false;
    QString name;  // as Home Assistant shows it
    QString code() const { return house + QString::number(unit); }
};

// "A5" for "A5" or "a5": one house letter A to P and a unit 1 to 16; "" for
// anything else.
QString unitCodeOf(const QString& text);

// Reads [units] into `units`, in the file's order: none, or the fault.
std::optional<ConfFault> readUnitsSection(const ConfSection& section,
                                          std::vector<BridgeUnit>& units);
