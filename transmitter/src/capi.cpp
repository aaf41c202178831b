// Translates the C interface onto controlcm; no exception may cross it. The
// description of a failure lives in the control object alone, and recording
// one allocates nothing, so a failure path cannot fail in turn.

#include <cstring>
#include <new>
#include <string>

#include "capi_internal.h"
#include "portscan.h"
#include "tolvar/controlcm.h"
#include "tolvar/tolvar.h"
#include "unitcommandcheck.h"
#include "x10/transmittercommand.h"
#include "x10/x10.h"

struct tolvar_control {
    tolvar::controlcm control;

    tolvar_control() = default;
    tolvar_control(tolvar::SerialPortComponent& port, tolvar::Counter& counter)
        : control(port, counter) {}
};

namespace {

constexpr const char* kClassName = "tolvar.controlcm";

template <typename Body>
int guarded(tolvar_control* c, Body&& body) noexcept {
    if (!c) return TOLVAR_ERR_ARG;
    try {
        body();
        return TOLVAR_OK;
    } catch (const tolvar::Error& e) {
        return e.code();  // controlcm has recorded its description
    } catch (const std::bad_alloc&) {
        c->control.recordFailure("Out of memory");
    } catch (const std::exception& e) {
        c->control.recordFailure(e.what());
    } catch (...) {
        c->control.recordFailure("Unknown failure");
    }
    return TOLVAR_ERR_FAIL;
}

int refuseNull(tolvar_control* c, const char* what) noexcept {
    c->control.recordFailure(what);
    return TOLVAR_ERR_ARG;
}

// Any failure of a lookup as a number: the functions here have no object to
// describe it in.
template <typename Body>
int lookup(Body&& body) noexcept {
    try {
        return body();
    } catch (const tolvar::Error& e) {
        return e.code();
    } catch (...) {
        return TOLVAR_ERR_FAIL;
    }
}

}  // namespace

tolvar_control* tolvar_create_on(tolvar::SerialPortComponent& port,
                                 tolvar::Counter& counter) noexcept {
    return new (std::nothrow) tolvar_control(port, counter);
}

int tolvar_port_name_in(short port, char* buf, std::size_t size, const char* sysfsRoot,
                        const char* devRoot) noexcept {
    if (!buf) return TOLVAR_ERR_ARG;
    return lookup([&] {
        const auto ports = tolvar::listSerialPortsIn(sysfsRoot, devRoot);
        if (port < 1 || static_cast<std::size_t>(port) > ports.size()) return TOLVAR_ERR_NO_PORT;
        const std::string& device = ports[static_cast<std::size_t>(port) - 1].device;
        if (device.size() + 1 > size) return TOLVAR_ERR_SPACE;
        std::memcpy(buf, device.c_str(), device.size() + 1);
        return TOLVAR_OK;
    });
}

int tolvar_port_number_in(const char* device, short* port, const char* sysfsRoot,
                          const char* devRoot) noexcept {
    if (!device || !port) return TOLVAR_ERR_ARG;
    return lookup([&] {
        const int number = tolvar::portNumberForDeviceIn(device, sysfsRoot, devRoot);
        if (number > 32767) return TOLVAR_ERR_OVERFLOW;
        *port = static_cast<short>(number);
        return TOLVAR_OK;
    });
}

extern "C" {

TOLVAR_API tolvar_control* tolvar_create(const char* class_name) noexcept {
    if (!class_name || std::strcmp(class_name, kClassName) != 0) return nullptr;
    try {
        return new tolvar_control{};
    } catch (...) {
        return nullptr;
    }
}

TOLVAR_API void tolvar_destroy(tolvar_control* control) noexcept { delete control; }

TOLVAR_API short tolvar_get_comport(const tolvar_control* control) noexcept {
    return control ? control->control.comport() : 0;
}

TOLVAR_API void tolvar_set_comport(tolvar_control* control, short newport) noexcept {
    if (control) control->control.comport(newport);
}

TOLVAR_API int tolvar_set_device(tolvar_control* control, const char* device) noexcept {
    if (control && !device) return refuseNull(control, "device is NULL");
    return guarded(control, [&] { control->control.device(device); });
}

TOLVAR_API short tolvar_init(tolvar_control* control) noexcept {
    short result = 0;
    const int failure = guarded(control, [&] { result = control->control.Init(); });
    return failure != 0 ? static_cast<short>(failure) : result;
}

TOLVAR_API int tolvar_exec(tolvar_control* control, char* housecode, const char* devicecode,
                           short command, short* brightness) noexcept {
    if (control && !housecode) return refuseNull(control, "housecode is NULL");
    if (control && !devicecode) return refuseNull(control, "devicecode is NULL");
    return guarded(control, [&] {
        std::string house(housecode);
        // Exec upper-cases the house code before it can fail, and the caller
        // sees that either way. Upper-casing keeps the length, so it fits.
        const auto writeBack = [&] { std::memcpy(housecode, house.data(), house.size()); };
        try {
            if (brightness) {
                control->control.Exec(house, devicecode, command, *brightness);
            } else {
                control->control.Exec(house, devicecode, command);
            }
        } catch (...) {
            writeBack();
            throw;
        }
        writeBack();
    });
}

TOLVAR_API int tolvar_send_command(tolvar_control* control, char house, int unit, short command,
                                   int percent) noexcept {
    return guarded(control, [&] {
        // The refusal is the object's last failure, as a failure of the send would be.
        const auto refuse = [&](int code, const std::string& why) {
            control->control.recordFailure(why.c_str());
            throw tolvar::Error(code, why);
        };
        const auto code = x10::commandOfCode(command);
        if (!code) {
            refuse(TOLVAR_ERR_ARG,
                   "Command " + std::to_string(command) +
                       " is not TOLVAR_ON, TOLVAR_OFF, TOLVAR_DIM or TOLVAR_BRIGHT.");
        }
        if (!x10::houseLetter(std::string_view(&house, 1))) {
            refuse(TOLVAR_ERR_ARG,
                   "House code " + tolvar::shownByte(house) + " is not a letter from A to P.");
        }
        const x10::CheckedCommand checked =
            x10::checkCommand(std::string(1, house), unit, x10::commandWord(*code), percent);
        if (!checked.command) refuse(TOLVAR_ERR_ARG, checked.refusal);
        // Before an Init, or after a ResetCom, nothing would go out: that is no success.
        if (!control->control.isOpen())
            refuse(TOLVAR_ERR_NOT_OPEN, "The port is not open: call tolvar_init() first.");
        control->control.send(x10::transmitterCommand(*checked.command));
    });
}

TOLVAR_API int tolvar_send(tolvar_control* control, const unsigned char* buf,
                           size_t length) noexcept {
    return guarded(control, [&] {
        control->control.SendToTolvar(std::span<const std::uint8_t>(buf, buf ? length : 0));
    });
}

TOLVAR_API int tolvar_reset_com(tolvar_control* control) noexcept {
    return guarded(control, [&] { control->control.ResetCom(); });
}

TOLVAR_API int tolvar_is_open(const tolvar_control* control) noexcept {
    try {
        return control && control->control.isOpen() ? 1 : 0;
    } catch (...) {
        return 0;  // a port component that cannot say is taken as closed
    }
}

TOLVAR_API const char* tolvar_last_error(const tolvar_control* control) noexcept {
    return control ? control->control.lastError() : "";
}

TOLVAR_API int tolvar_port_name(short port, char* buf, size_t size) noexcept {
    return tolvar_port_name_in(port, buf, size, "/sys", "/dev");
}

TOLVAR_API int tolvar_port_number(const char* device, short* port) noexcept {
    return tolvar_port_number_in(device, port, "/sys", "/dev");
}

}  // extern "C"
