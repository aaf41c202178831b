// The one file that talks to the operating system's serial ports.

#include "serialport.h"

#include <libserialport.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "portscan.h"
#include "tolvar/error.h"

namespace tolvar {
namespace {

std::string systemMessage(int code) { return std::generic_category().message(code); }

// libserialport keeps the errno of its last failure per thread, valid only
// until the next system call: read it with this straight after the call.
int failureCode(sp_return result) { return result == SP_ERR_FAIL ? sp_last_error_code() : 0; }

// A libserialport result as the library's failure: the errno value where the
// system gave one, so a missing permission reads "Permission denied".
Error portFailure(const std::string& device, sp_return result, int code, const char* what) {
    if (code > 0) return Error(code, device + ": " + systemMessage(code));
    if (result == SP_ERR_MEM) return Error(ENOMEM, device + ": " + systemMessage(ENOMEM));
    return Error(TOLVAR_ERR_FAIL, device + ": " + what + " failed");
}

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ',') {
            fields.emplace_back();
        } else if (c != ' ') {
            fields.back() += c;
        }
    }
    return fields;
}

bool parseInt(const std::string& text, int& value) {
    const auto number = common::wholeNumber(text, INT_MIN, INT_MAX);
    if (number) value = static_cast<int>(*number);
    return number.has_value();
}

// A port another program holds, however we found out: libserialport from
// 0.1.2 on takes the lock itself inside sp_open (and fails with EWOULDBLOCK),
// older versions leave it to us.
Error portBusy(const std::string& device) {
    return Error(EBUSY,
                 device + ": " + systemMessage(EBUSY) + ": another program is using the port");
}

}  // namespace

LineSettings parseLineSettings(const std::string& text) {
    const Error bad(TOLVAR_ERR_SETTINGS,
                    "Invalid line settings \"" + text +
                        "\": expected baud,parity,data bits,stop bits such as 4800,N,8,1");
    const auto fields = splitFields(text);
    if (fields.size() != 4) throw bad;
    LineSettings settings;
    if (!parseInt(fields[0], settings.baud) || settings.baud <= 0) throw bad;
    if (fields[1].size() != 1) throw bad;
    settings.parity = static_cast<char>(fields[1][0] & ~0x20);  // either case
    if (std::string("NEOMS").find(settings.parity) == std::string::npos) throw bad;
    if (!parseInt(fields[2], settings.dataBits) || settings.dataBits < 5 || settings.dataBits > 8)
        throw bad;
    if (!parseInt(fields[3], settings.stopBits) ||
        (settings.stopBits != 1 && settings.stopBits != 2))
        throw bad;
    return settings;
}

SerialPort::SerialPort(std::filesystem::path sysfsRoot, std::filesystem::path devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)) {}

SerialPort::~SerialPort() {
    try {
        close();
    } catch (...) {
        // Nothing to report to from a destructor; the descriptor is gone either way.
    }
}

void SerialPort::setCommPort(std::int16_t port) {
    if (m_port && port != m_portNumber) {
        throw Error(
            TOLVAR_ERR_PORT_OPEN,
            m_device + " is open: close it before choosing serial port " + std::to_string(port));
    }
    m_portNumber = port;
}

void SerialPort::setDevicePath(const std::string& path) {
    if (m_port && path != m_devicePath) {
        throw Error(TOLVAR_ERR_PORT_OPEN, m_device + " is open: close it before choosing " +
                                              (path.empty() ? "a port number" : path));
    }
    m_devicePath = path;
}

void SerialPort::setSettings(const std::string& settings) {
    m_settings = parseLineSettings(settings);
    if (m_port) applySettings();
}

// Nothing is ever read from the transmitter, so the input length has no effect.
void SerialPort::setInputLen(std::int16_t) {}

void SerialPort::setPortOpen(bool open) {
    if (open) {
        this->open();
    } else {
        close();
    }
}

bool SerialPort::portOpen() const { return m_port != nullptr; }

void SerialPort::setDTREnable(bool enable) { setLine(TIOCM_DTR, enable); }
void SerialPort::setRTSEnable(bool enable) { setLine(TIOCM_RTS, enable); }

std::string SerialPort::deviceToOpen() const {
    if (!m_devicePath.empty()) {
        // The node the path leads to at this moment, checked to be a serial
        // port of this computer by its device number and opened at once: a
        // by-id link is followed here, never turned into a number first.
        // (libserialport knows a port only by its kernel name under /dev.)
        char* node = ::realpath(m_devicePath.c_str(), nullptr);
        if (!node) {
            const int code = errno;
            throw Error(code, m_devicePath + ": " + systemMessage(code));
        }
        const std::string device(node);
        std::free(node);
        portNumberForDeviceIn(device, m_sysfsRoot, m_devRoot);
        return device;
    }
    // The list is taken now, not at start-up, so an adapter plugged in since
    // is found under the number the user sees at this moment.
    const auto ports = listSerialPortsIn(m_sysfsRoot, m_devRoot);
    if (m_portNumber < 1 || static_cast<std::size_t>(m_portNumber) > ports.size()) {
        throw Error(TOLVAR_ERR_NO_PORT,
                    "no serial port " + std::to_string(m_portNumber) + " on this computer");
    }
    const std::string device = ports[static_cast<std::size_t>(m_portNumber) - 1].device;

    // libserialport's lookup reports a missing node only as a bad argument;
    // the user needs to hear that the device is gone (an adapter pulled out
    // since the list was taken).
    struct stat node {};
    if (::stat(device.c_str(), &node) < 0) {
        const int code = errno;
        throw Error(code, device + ": " + systemMessage(code));
    }
    return device;
}

void SerialPort::open() {
    if (m_port) return;
    const std::string node = deviceToOpen();
    // Failures name the device as the user gave it: a by-id link they chose
    // rather than the kernel name it led to.
    const std::string device = m_devicePath.empty() ? node : m_devicePath;
    sp_port* port = nullptr;
    sp_return result = sp_get_port_by_name(node.c_str(), &port);
    if (result != SP_OK)
        throw portFailure(device, result, failureCode(result), "looking up the port");
    // libserialport opens without a controlling terminal and non-blocking.
    result = sp_open(port, SP_MODE_READ_WRITE);
    if (result != SP_OK) {
        const int code = failureCode(result);
        sp_free_port(port);
        if (code == EWOULDBLOCK) throw portBusy(device);
        throw portFailure(device, result, code, "opening");
    }
    int fd = -1;
    sp_get_port_handle(port, &fd);

    // Another program driving the same lines would garble every frame, so the
    // port is ours alone. The lock comes first: a program that holds it is
    // found before anything changes, so a failed open never leaves the tty
    // exclusive under a program that still uses it. TIOCEXCL then refuses
    // later opens by programs that do not lock.
    int failure = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) < 0 || ioctl(fd, TIOCEXCL) < 0) failure = errno;
    if (failure) {
        sp_close(port);
        sp_free_port(port);
        if (failure == EWOULDBLOCK) throw portBusy(device);
        throw Error(failure, device + ": " + systemMessage(failure));
    }

    m_port = port;
    m_fd = fd;
    m_device = device;
    try {
        applySettings();
    } catch (...) {
        close();
        throw;
    }
}

void SerialPort::close() {
    if (!m_port) return;
    // Exclusivity belongs to the tty, not to this descriptor: give it back
    // before closing, in case another program still has the tty open.
    ioctl(m_fd, TIOCNXCL);
    const sp_return result = sp_close(m_port);
    const int code = failureCode(result);
    sp_free_port(m_port);
    m_port = nullptr;
    m_fd = -1;
    const std::string device = std::move(m_device);
    m_device.clear();
    if (result != SP_OK) throw portFailure(device, result, code, "closing");
}

void SerialPort::applySettings() {
    sp_port_config* config = nullptr;
    if (sp_new_config(&config) != SP_OK) throw Error(ENOMEM, systemMessage(ENOMEM));
    sp_parity parity = SP_PARITY_NONE;
    switch (m_settings.parity) {
        case 'E':
            parity = SP_PARITY_EVEN;
            break;
        case 'O':
            parity = SP_PARITY_ODD;
            break;
        case 'M':
            parity = SP_PARITY_MARK;
            break;
        case 'S':
            parity = SP_PARITY_SPACE;
            break;
        default:
            break;
    }
    // A fresh config leaves every field it does not set alone, DTR and RTS
    // among them: the open raised both, which powers the transmitter.
    sp_set_config_baudrate(config, m_settings.baud);
    sp_set_config_bits(config, m_settings.dataBits);
    sp_set_config_parity(config, parity);
    sp_set_config_stopbits(config, m_settings.stopBits);
    sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE);
    const sp_return result = sp_set_config(m_port, config);
    const int code = failureCode(result);
    sp_free_config(config);
    if (result != SP_OK) throw portFailure(m_device, result, code, "configuring the port");
}

// The hot path of a send: one ioctl per edge. libserialport's own DTR and RTS
// setters re-read and re-apply the whole configuration on every call, which
// would stretch a 500 µs pulse.
void SerialPort::setLine(int line, bool enable) {
    if (m_fd < 0) return;
    int bits = line;
    if (ioctl(m_fd, enable ? TIOCMBIS : TIOCMBIC, &bits) < 0) {
        const int code = errno;
        throw Error(code, m_device + ": " + systemMessage(code));
    }
}

}  // namespace tolvar
