#pragma once

// libmicrohttpd, loaded when the first server starts rather than with the
// program: it brings GnuTLS and seven libraries more, about 2.7 MB of Pss
// and 0.4 MB of memory of their own, which a rotavued without [http] or
// [video] would carry for months and never use. Only the calls the server
// makes; the library is kept once loaded.

#include <microhttpd.h>

#include <string>

struct MicrohttpdLibrary {
    decltype(&MHD_start_daemon) startDaemon = nullptr;
    decltype(&MHD_quiesce_daemon) quiesceDaemon = nullptr;
    decltype(&MHD_stop_daemon) stopDaemon = nullptr;
    decltype(&MHD_lookup_connection_value) lookupConnectionValue = nullptr;
    decltype(&MHD_create_response_from_callback) createResponseFromCallback = nullptr;
    decltype(&MHD_create_response_from_buffer) createResponseFromBuffer = nullptr;
    decltype(&MHD_add_response_header) addResponseHeader = nullptr;
    decltype(&MHD_queue_response) queueResponse = nullptr;
    decltype(&MHD_destroy_response) destroyResponse = nullptr;
};

// The library's calls; none when it cannot be loaded, and `why` says so.
// Loaded once, on whichever thread asks first.
const MicrohttpdLibrary* microhttpdLibrary(std::string& why);
