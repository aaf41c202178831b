#pragma once

// The bus error a refusal is replied with, by its kind (refusalkind.h): the
// one table of it, which the interface's XML and rotavued(1) describe.

#include "busnames.h"
#include "refusalkind.h"

namespace rotationbus {

constexpr const char* errorName(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::BadArgument:
            return kBadArgument;
        case RefusalKind::NoPort:
            return kNoPort;
        case RefusalKind::Busy:
            return kBusy;
        case RefusalKind::Stopping:
            return kStopping;
        case RefusalKind::Failed:
            return kFailed;
        case RefusalKind::NotNow:
        case RefusalKind::None:
            break;
    }
    return kNotPossible;
}

}  // namespace rotationbus
