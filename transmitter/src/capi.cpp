// Translates the C interface onto controlcm; no exception may cross it.

#include <cstring>
#include <new>
#include <string>

#include "tolvar/controlcm.h"
#include "tolvar/portlist.h"
#include "tolvar/tolvar.h"

struct tolvar_control {
    tolvar::controlcm control;
    std::string lastError;
};

namespace {

constexpr const char* kClassName = "tolvar.controlcm";

template <typename Body>
int guarded(tolvar_control* c, Body&& body) {
    if (!c) return TOLVAR_ERR_ARG;
    try {
        body();
        c->lastError.clear();
        return TOLVAR_OK;
    } catch (const tolvar::Error& e) {
        c->lastError = e.what();
        return e.code();
    } catch (const std::bad_alloc&) {
        c->lastError = "Out of memory";
        return TOLVAR_ERR_FAIL;
    } catch (const std::exception& e) {
        c->lastError = e.what();
        return TOLVAR_ERR_FAIL;
    } catch (...) {
        c->lastError = "Unknown failure";
        return TOLVAR_ERR_FAIL;
    }
}

int refuseNull(tolvar_control* c, const char* what) {
    c->lastError = std::string(what) + " is NULL";
    return TOLVAR_ERR_ARG;
}

}  // namespace

extern "C" {

TOLVAR_API tolvar_control* tolvar_create(const char* class_name) {
    if (!class_name || std::strcmp(class_name, kClassName) != 0) return nullptr;
    try {
        return new tolvar_control{};
    } catch (...) {
        return nullptr;
    }
}

TOLVAR_API void tolvar_destroy(tolvar_control* control) { delete control; }

TOLVAR_API short tolvar_get_comport(const tolvar_control* control) {
    return control ? control->control.comport() : 0;
}

TOLVAR_API void tolvar_set_comport(tolvar_control* control, short newport) {
    if (control) control->control.comport(newport);
}

TOLVAR_API short tolvar_init(tolvar_control* control) {
    short result = 0;
    const int failure = guarded(control, [&] {
        result = control->control.Init();
        if (result != 0) throw tolvar::Error(result, control->control.lastError());
    });
    return failure == 0 ? 0 : static_cast<short>(failure);
}

TOLVAR_API int tolvar_exec(tolvar_control* control, char* housecode, const char* devicecode,
                           short command, short* brightness) {
    if (control && !housecode) return refuseNull(control, "housecode");
    if (control && !devicecode) return refuseNull(control, "devicecode");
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

TOLVAR_API int tolvar_send(tolvar_control* control, const unsigned char* buf, size_t length) {
    return guarded(control, [&] {
        control->control.SendToTolvar(std::span<const std::uint8_t>(buf, buf ? length : 0));
    });
}

TOLVAR_API int tolvar_reset_com(tolvar_control* control) {
    return guarded(control, [&] { control->control.ResetCom(); });
}

TOLVAR_API const char* tolvar_last_error(const tolvar_control* control) {
    return control ? control->lastError.c_str() : "";
}

TOLVAR_API int tolvar_port_name(short port, char* buf, size_t size) {
    if (!buf) return TOLVAR_ERR_ARG;
    try {
        const auto ports = tolvar::listSerialPorts();
        if (port < 1 || static_cast<std::size_t>(port) > ports.size()) return TOLVAR_ERR_NO_PORT;
        const std::string& device = ports[static_cast<std::size_t>(port) - 1].device;
        if (device.size() + 1 > size) return TOLVAR_ERR_SPACE;
        std::memcpy(buf, device.c_str(), device.size() + 1);
        return TOLVAR_OK;
    } catch (...) {
        return TOLVAR_ERR_FAIL;
    }
}

}  // extern "C"
