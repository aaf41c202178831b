#include "sessionbus.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

bool isSocket(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether a unix socket of this name (`abstract`: in the abstract namespace)
// has a listener: a stale one left by a bus that is gone refuses.
bool listening(const QByteArray& name, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;  // cannot tell: taken on trust
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 &&
                         (errno == ECONNREFUSED || errno == ENOENT);
    ::close(fd);
    return !refused;
}

// True when every transport of a bus address is a unix socket (a path or an
// abstract name) that is not there or has no bus behind it. Other transports
// (TCP) are taken on trust.
bool socketsMissing(const QString& address) {
    for (const QString& transport : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!transport.startsWith(QLatin1String("unix:"))) return false;
        bool hasSocket = false;
        for (const QString& pair : transport.mid(5).split(QLatin1Char(','))) {
            const bool path = pair.startsWith(QLatin1String("path="));
            const bool abstract = pair.startsWith(QLatin1String("abstract="));
            if (!path && !abstract) continue;
            hasSocket = true;
            const QByteArray name =
                QByteArray::fromPercentEncoding(pair.mid(path ? 5 : 9).toUtf8());
            if (path && !isSocket(QFile::decodeName(name))) continue;
            if (listening(name, abstract)) return false;
        }
        if (!hasSocket) return false;
    }
    return true;
}

}  // namespace

QString userRuntimeDir() { return QStringLiteral("/run/user/%1").arg(::getuid()); }

QString sessionBusAddress(const QProcessEnvironment& env, const QString& userRuntimeDir) {
    const QString given = env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!given.isEmpty() && !socketsMissing(given)) return given;
    for (const QString& dir : {env.value(QStringLiteral("XDG_RUNTIME_DIR")), userRuntimeDir}) {
        if (dir.isEmpty()) continue;
        const QString socket = dir + QStringLiteral("/bus");
        if (isSocket(socket)) {
            return QStringLiteral("unix:path=") +
                   QString::fromLatin1(QFile::encodeName(socket).toPercentEncoding("/*\\", "~"));
        }
    }
    return {};
}
