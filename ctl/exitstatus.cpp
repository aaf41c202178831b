#include "exitstatus.h"

#include "busnames.h"

int exitStatusOf(const QString& errorName) {
    const struct {
        const char* name;
        int status;
    } table[] = {
        {rotationbus::kNotPossible, kCtlRefused}, {rotationbus::kBusy, kCtlRefused},
        {rotationbus::kStopping, kCtlRefused},    {rotationbus::kBadArgument, kCtlBadArguments},
        {rotationbus::kNoPort, kCtlNoPort},       {rotationbus::kFailed, kCtlFailed},
    };
    for (const auto& entry : table) {
        if (errorName == QLatin1String(entry.name)) return entry.status;
    }
    return kCtlRefused;
}
