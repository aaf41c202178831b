#pragma once

// Why a capture device cannot be used, or stopped being usable: a kind the
// capture thread and its front ends act on, and a description a person can
// act on.

#include <string>

class V4l2Calls;

struct CaptureFailure {
    enum class Kind {
        Missing,     // nothing at the path: unplugged, or known by another name
        Busy,        // another program holds the device
        NoAccess,    // the node's permissions keep this user out
        NotADevice,  // the path is no character device
        NotCapture,  // a device, but no video capture with streaming
        NoFormat,    // it offers none of YUYV, UYVY and MJPEG
        Unplugged,   // it went away while streaming
        Silent,      // it streams, but no whole frame came for too long
        Failed,      // the driver refused something else
    };
    Kind kind = Kind::Failed;
    std::string description;

    bool operator==(const CaptureFailure&) const = default;
};

// A word for the kind, as a log or a front end names it.
const char* kindName(CaptureFailure::Kind kind);

// The failure that `error` (an errno value) left when `step` on `path` failed.
// A refused node (EACCES, EPERM) is described with the group that owns it and
// whether this process is in that group, read through `calls`.
CaptureFailure failureOfErrno(V4l2Calls& calls, const std::string& path, const std::string& step,
                              int error);
