#pragma once

// What a rotation is to do, apart from when: the house, the range of units
// (read from the unit texts as the window's boxes hold them), the common
// seconds, the cameras left out and those with seconds of their own, and the
// port. What a front end configures lasts; what is changed while a rotation
// runs lasts until it stops.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "beginchecks.h"
#include "camerarule.h"
#include "transmitterthread.h"
#include "unitcycle.h"

class RotationPlan {
public:
    // The texts of the starting and ending unit boxes. readRange() takes them
    // when they make a usable range; otherwise the last usable one stays: a
    // box being typed into must never send a unit nobody chose.
    void setUnitTexts(const QString& startText, const QString& endText);
    void readRange();
    x10::UnitRange range() const { return m_cycle.range(); }
    const UnitCycle& cycle() const { return m_cycle; }

    void setHouseCode(const QString& houseCode) { m_houseCode = houseCode; }
    // As last sent: upper-case once a command has gone out.
    QString houseCode() const { return m_houseCode; }
    void houseCodeSent() { m_houseCode = m_houseCode.toUpper(); }
    char houseLetter() const;

    void setPort(std::int16_t port) { m_port = port; }
    std::int16_t port() const { return m_port; }
    void setDevice(const QString& device) { m_device = device; }
    QString device() const { return m_device; }
    void setDevicePath(const QString& path) { m_devicePath = path; }
    QString devicePath() const { return m_devicePath; }
    // By the device path when there is one, else by the number.
    PortChoice portChoice() const;

    // The seconds from the next start; `now` as well for a running rotation.
    void setInterval(int intervalMs, bool now);
    int intervalMs() const { return m_intervalMs; }

    // `stopped`: a configured value given while nothing rotates applies at once.
    void setConfiguredDwell(const std::map<int, double>& dwell, bool stopped);
    void setConfiguredSkipped(const std::set<int>& skipped, bool stopped);
    void setDwell(int unit, double seconds) { m_cycle.setDwell(unit, seconds); }
    void setSkipped(int unit, bool skipped) { m_cycle.skip(unit, skipped); }
    bool everyUnitSkipped() const;
    // Why `unit` may not be skipped now: it is the last camera not skipped. "" when it may.
    Refusal skipRefusal(int unit) const;

    // Units of the house that alerts bring to the screen, beside the range.
    void addAlertCameras(const std::set<int>& units);
    // Every camera that can come on: the range's and the alerts' (camerarule.h).
    CameraSet cameras() const { return CameraSet{houseLetter(), range(), m_alertCameras}; }
    // A rotation begins: the configured seconds.
    void begin() { m_intervalMs = m_configuredIntervalMs; }
    // A rotation ended: back to the configured skips, seconds and dwells.
    void end();

    // Why nothing can start from this plan; the texts are the window's.
    std::optional<BeginRefusal> refusal() const;

private:
    UnitCycle m_cycle;
    QString m_houseCode;
    QString m_startText;
    QString m_endText;
    std::int16_t m_port = 0;
    QString m_device;
    QString m_devicePath;
    int m_intervalMs = 5000;
    int m_configuredIntervalMs = 5000;
    // Nothing until a front end gives them: then a stop goes back to them.
    std::optional<std::map<int, double>> m_configuredDwell;
    std::optional<std::set<int>> m_configuredSkipped;
    std::set<int> m_alertCameras;
};
