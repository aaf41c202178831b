#include "unitssection.h"

#include "x10/x10.h"

QString unitCodeOf(const QString& text) {
    const auto code = x10::unitCode(text.toStdString());
    return code ? QString::fromStdString(code->text()) : QString();
}

std::optional<ConfFault> readUnitsSection(const ConfSection& section,
                                          std::vector<BridgeUnit>& units) {
    for (const ConfEntry& entry : section.entries) {
        const QString code = unitCodeOf(entry.key);
        if (code.isEmpty()) {
            return ConfFault{entry.line,
                             QStringLiteral("%1: not a unit; give a house letter A to P "
                                            "and a unit 1 to 16, such as A5")
                                 .arg(entry.key)};
        }
        BridgeUnit unit;
        unit.house = code.left(1);
        unit.unit = code.mid(1).toInt();
        const auto comma = entry.value.indexOf(u',');
        const QString kind = (comma < 0 ? entry.value : entry.value.left(comma)).trimmed();
        if (kind != QLatin1String("light") && kind != QLatin1String("switch")) {
            return ConfFault{entry.line,
                             QStringLiteral("%1 = %2: give light (a lamp module) or switch (an "
                                            "appliance module), then a comma and a name")
                                 .arg(entry.key, entry.value)};
        }
        unit.dimmable = kind == QLatin1String("light");
        unit.name = comma < 0 ? QString() : entry.value.mid(comma + 1).trimmed();
        if (unit.name.isEmpty()) unit.name = unit.code();
        if (unit.name.size() > 100) {
            return ConfFault{
                entry.line,
                QStringLiteral("%1: give a name of up to 100 characters").arg(entry.key)};
        }
        units.push_back(unit);
    }
    return std::nullopt;
}
