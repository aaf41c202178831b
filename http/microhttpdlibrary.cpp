#include "microhttpdlibrary.h"

#include <dlfcn.h>

namespace {

struct Loaded {
    MicrohttpdLibrary calls;
    std::string failure;
};

template <typename Call>
bool resolve(void* handle, const char* name, Call& call, std::string& failure) {
    call = reinterpret_cast<Call>(::dlsym(handle, name));
    if (!call && failure.empty()) failure = std::string(MICROHTTPD_SONAME ": no ") + name;
    return call != nullptr;
}

Loaded load() {
    Loaded loaded;
    void* handle = ::dlopen(MICROHTTPD_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        loaded.failure = error ? error : MICROHTTPD_SONAME ": cannot be loaded";
        return loaded;
    }
    MicrohttpdLibrary& c = loaded.calls;
    std::string& f = loaded.failure;
    resolve(handle, "MHD_start_daemon", c.startDaemon, f);
    resolve(handle, "MHD_quiesce_daemon", c.quiesceDaemon, f);
    resolve(handle, "MHD_stop_daemon", c.stopDaemon, f);
    resolve(handle, "MHD_lookup_connection_value", c.lookupConnectionValue, f);
    resolve(handle, "MHD_create_response_from_callback", c.createResponseFromCallback, f);
    resolve(handle, "MHD_create_response_from_buffer", c.createResponseFromBuffer, f);
    resolve(handle, "MHD_add_response_header", c.addResponseHeader, f);
    resolve(handle, "MHD_queue_response", c.queueResponse, f);
    resolve(handle, "MHD_destroy_response", c.destroyResponse, f);
    // Kept loaded for good: its threads and responses may outlive any one server.
    return loaded;
}

}  // namespace

const MicrohttpdLibrary* microhttpdLibrary(std::string& why) {
    static const Loaded loaded = load();
    if (!loaded.failure.empty()) {
        why = loaded.failure;
        return nullptr;
    }
    return &loaded.calls;
}
