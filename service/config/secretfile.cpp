#include "secretfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

constexpr qint64 kMaxSecret = 4096;

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString othersMayRead(mode_t mode) {
    if (!(mode & (S_IRGRP | S_IROTH))) return {};
    return QStringLiteral("mode %1 lets others read it; chmod 600 it")
        .arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

QString readSecretFile(const QString& path, QString* error) {
    auto failWith = [&](const QString& why) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return QString();
    };
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened; a link is followed to what it names.
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0) return failWith(systemError());
    const bool isLink = S_ISLNK(link.st_mode);
    struct stat named = link;
    if (isLink && ::stat(name.constData(), &named) != 0) return failWith(systemError());
    if (!S_ISREG(named.st_mode)) return failWith(QStringLiteral("not a regular file"));
    const int fd = ::open(name.constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (isLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return failWith(systemError());
    struct stat opened {};
    QByteArray content;
    QString why;
    // The file opened is the one looked at: a swap in between is refused.
    if (::fstat(fd, &opened) != 0) {
        why = systemError();
    } else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
               !S_ISREG(opened.st_mode)) {
        why = QStringLiteral("changed while it was read");
    } else if (const QString open = othersMayRead(opened.st_mode); !open.isEmpty()) {
        why = open;
    } else if (opened.st_size > kMaxSecret) {
        why = QStringLiteral("larger than %1 bytes").arg(kMaxSecret);
    } else {
        content.resize(static_cast<qsizetype>(opened.st_size));
        const auto got = ::read(fd, content.data(), static_cast<std::size_t>(content.size()));
        if (got < 0) why = systemError();
        content.resize(got < 0 ? 0 : static_cast<qsizetype>(got));
    }
    ::close(fd);
    if (!why.isEmpty()) return failWith(why);
    // One line, as `echo secret > file` leaves it.
    if (content.endsWith('\n')) content.chop(1);
    if (content.endsWith('\r')) content.chop(1);
    if (content.isEmpty()) return failWith(QStringLiteral("empty"));
    if (content.contains('\n')) return failWith(QStringLiteral("more than one line"));
    return QString::fromUtf8(content);
}
