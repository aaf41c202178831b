#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tolvar/devicepathport.h"

struct sp_port;

namespace tolvar {

/// Line settings read from a text such as "4800,N,8,1".
struct LineSettings {
    int baud = 9600;
    char parity = 'N';  ///< N, E, O, M or S
    int dataBits = 8;   ///< 5 to 8
    int stopBits = 1;   ///< 1 or 2
};

/// Parses "baud,parity,data,stop"; throws Error(TOLVAR_ERR_SETTINGS) on anything else.
LineSettings parseLineSettings(const std::string& text);

/// The real serial port: opened exclusively, no flow control, DTR and RTS
/// driven by single ioctls so that a pulse costs one system call. Chosen by
/// number, or by a device path that must lead to one of the listed ports.
class SerialPort final : public DevicePathPort {
public:
    // Ports are listed from `sysfsRoot` and opened below `devRoot`.
    explicit SerialPort(std::filesystem::path sysfsRoot = "/sys",
                        std::filesystem::path devRoot = "/dev");
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    void setCommPort(std::int16_t port) override;
    void setSettings(const std::string& settings) override;
    void setInputLen(std::int16_t length) override;
    void setPortOpen(bool open) override;
    bool portOpen() const override;
    void setDTREnable(bool enable) override;
    void setRTSEnable(bool enable) override;
    void setDevicePath(const std::string& path) override;
    std::string devicePath() const override { return m_devicePath; }

    /// The device of the open port, "" while closed.
    const std::string& device() const { return m_device; }

private:
    void open();
    std::string deviceToOpen() const;
    void close();
    void applySettings();
    void setLine(int line, bool enable);

    std::filesystem::path m_sysfsRoot;
    std::filesystem::path m_devRoot;
    std::int16_t m_portNumber = 1;
    std::string m_devicePath;
    LineSettings m_settings;
    sp_port* m_port = nullptr;
    int m_fd = -1;
    std::string m_device;
};

}  // namespace tolvar
