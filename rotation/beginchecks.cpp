#include "beginchecks.h"

#include <QCoreApplication>

#include "common/numbers.h"
#include "common/text.h"

namespace {

QString text(const char* source) { return QCoreApplication::translate("MainWindow", source); }

}  // namespace

bool isHouseCode(const QString& houseCode) {
    // In UTF-8 any letter beyond ASCII takes more than one byte.
    return common::isHouseCode(houseCode.toStdString());
}

std::optional<BeginRefusal> checkUnits(const QString& houseCode, const QString& startText,
                                       const QString& endText) {
    // Any other house text would silently command house N.
    if (!isHouseCode(houseCode)) {
        return BeginRefusal{BeginField::HouseCode,
                            text("The House Code must be one letter from A to P.")};
    }
    return checkUnitRange(startText, endText);
}

std::optional<BeginRefusal> checkUnitRange(const QString& startText, const QString& endText) {
    const double s = common::lenientNumber(startText.toStdString());
    if (s < 1 || s > 16) {
        return BeginRefusal{BeginField::StartUnit,
                            text("The Starting Unit Code must be between 1 and 16.")};
    }
    const double e = common::lenientNumber(endText.toStdString());
    if (e > 16 || e < 1) {
        return BeginRefusal{BeginField::EndUnit,
                            text("The Ending Unit code must be between 1 and 16.")};
    }
    // Otherwise the last camera would stay on for ever and the rest never come.
    if (s > e) {
        return BeginRefusal{
            BeginField::StartUnit,
            text("The Starting Unit Code must not be greater than the Ending Unit Code.")};
    }
    return std::nullopt;
}

std::optional<int> intervalMs(const QString& secondsText) {
    const auto seconds = common::strictNumber(secondsText.toStdString());
    if (!seconds) return std::nullopt;
    const auto ms = common::roundToInt32(*seconds * 1000);
    // Zero would flood the transmitter with commands.
    if (!ms || *ms < 1) return std::nullopt;
    return *ms;
}

QString secondsRefusal() {
    return text("The Number of Seconds must be a number from 0.001 to 2147483.647.");
}

QString unitOutsideRotation(int unit, int firstUnit, int lastUnit) {
    return text("Unit %1 is not in the rotation, which runs from %2 to %3.")
        .arg(unit)
        .arg(firstUnit)
        .arg(lastUnit);
}

QString everyUnitSkipped(int firstUnit, int lastUnit) {
    return text("Every camera from %1 to %2 is skipped: there is nothing to rotate.")
        .arg(firstUnit)
        .arg(lastUnit);
}

QString alreadyRunning() { return text("The rotation is running already."); }

QString waitingForPort() {
    return text("The rotation is waiting for its serial port; Stop ends the wait.");
}
