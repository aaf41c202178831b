#include "refusal.h"

#include <ostream>

QString refusalKindName(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::BadArgument:
            return QStringLiteral("bad argument");
        case RefusalKind::NotNow:
            return QStringLiteral("not now");
        case RefusalKind::NoPort:
            return QStringLiteral("no port");
        case RefusalKind::Busy:
            return QStringLiteral("busy");
        case RefusalKind::Stopping:
            return QStringLiteral("stopping");
        case RefusalKind::Failed:
            return QStringLiteral("failed");
        case RefusalKind::None:
            break;
    }
    return {};
}

void PrintTo(const Refusal& refusal, std::ostream* out) {
    if (refusal.isEmpty()) {
        *out << "no refusal";
        return;
    }
    *out << refusalKindName(refusal.kind).toStdString() << ": \"" << refusal.toStdString() << '"';
}
