#include "capturefailure.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "v4l2calls.h"

namespace {

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return "number " + std::to_string(gid);
}

std::string userName() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "$USER";
}

// The groups this process runs with: a group joined since logging in is not
// among them yet.
bool processIsIn(gid_t gid) {
    if (getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)) + 1);
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

std::string accessText(V4l2Calls& calls, const std::string& path, int error) {
    std::string text = path + ": " + std::strerror(error);
    struct stat status {};
    if (calls.stat(path.c_str(), &status) != 0) return text;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    const std::string group = groupName(status.st_gid);
    text += std::string("; the node (mode ") + mode + ") belongs to group " + group;
    if (processIsIn(status.st_gid)) return text + ", which this user is in";
    const std::string user = userName();
    return text + ", which this user is not in: sudo adduser " + user + " " + group +
           ", then log in again";
}

}  // namespace

const char* kindName(CaptureFailure::Kind kind) {
    switch (kind) {
        case CaptureFailure::Kind::Missing:
            return "missing";
        case CaptureFailure::Kind::Busy:
            return "busy";
        case CaptureFailure::Kind::NoAccess:
            return "no access";
        case CaptureFailure::Kind::NotADevice:
            return "not a device";
        case CaptureFailure::Kind::NotCapture:
            return "not a capture device";
        case CaptureFailure::Kind::NoFormat:
            return "no usable format";
        case CaptureFailure::Kind::Unplugged:
            return "unplugged";
        case CaptureFailure::Kind::Silent:
            return "silent";
        case CaptureFailure::Kind::Failed:
            break;
    }
    return "failed";
}

CaptureFailure failureOfErrno(V4l2Calls& calls, const std::string& path, const std::string& step,
                              int error) {
    using Kind = CaptureFailure::Kind;
    const std::string reason = std::strerror(error);
    switch (error) {
        case ENOENT:
            return {Kind::Missing, path + ": " + reason + " (unplugged, or another name?)"};
        case ENXIO:
            // The node is there, but no driver answers behind it.
            return {Kind::Missing, path + ": " + reason + " (unplugged?)"};
        case EBUSY:
            return {Kind::Busy,
                    path + " is in use by another program (" + step + ": " + reason + ")"};
        case EACCES:
        case EPERM:
            return {Kind::NoAccess, accessText(calls, path, error)};
        case ENODEV:
        case EIO:
            return {Kind::Unplugged, path + " went away (" + step + ": " + reason + ")"};
        default:
            return {Kind::Failed, step + " on " + path + ": " + reason};
    }
}
