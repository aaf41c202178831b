#pragma once

// Runs the benchmark again under dbus-run-session, on a session bus of its
// own: never the user's, where the rotation under test would take its name.
// Returns only in the run on the private bus, or with 1 when that could not
// be started.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

inline int onAPrivateBus(int argc, char** argv) {
    constexpr const char* kMarker = "ROTAVUE_BENCH_PRIVATE_BUS";
    if (std::getenv(kMarker)) return 0;
    ::setenv(kMarker, "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session");
    return 1;
}
