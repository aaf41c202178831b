#include "httpsection.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "common/text.h"
#include "privatekey.h"
#include "readablefile.h"
#include "secretfile.h"

namespace {

struct Listen {
    QString address;
    int port = 0;
    bool loopback = false;
};

// "127.0.0.1:8090" or "[::1]:8090": an address, not a name, since a server
// listens on an address of this computer.
std::optional<Listen> listenOf(const QString& text) {
    const bool v6 = text.startsWith(u'[');
    const qsizetype colon = v6 ? text.indexOf(QStringLiteral("]:")) + 1 : text.lastIndexOf(u':');
    if (colon <= 0) return std::nullopt;
    const QByteArray host = (v6 ? text.mid(1, colon - 2) : text.left(colon)).toLatin1();
    // inet_pton would read only up to a NUL the file holds.
    if (host.contains('\0')) return std::nullopt;
    const auto port = common::wholeNumber(text.mid(colon + 1).toStdString(), 1, 65535);
    if (!port) return std::nullopt;
    Listen listen;
    listen.port = static_cast<int>(*port);
    char shown[INET6_ADDRSTRLEN] = {};
    if (v6) {
        in6_addr address{};
        if (::inet_pton(AF_INET6, host.constData(), &address) != 1) return std::nullopt;
        // An IPv4 loopback address mapped into IPv6 is loopback as well.
        listen.loopback = IN6_IS_ADDR_LOOPBACK(&address) ||
                          (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
        ::inet_ntop(AF_INET6, &address, shown, sizeof shown);
    } else {
        in_addr address{};
        if (::inet_pton(AF_INET, host.constData(), &address) != 1) return std::nullopt;
        listen.loopback = (ntohl(address.s_addr) >> 24) == 127;
        ::inet_ntop(AF_INET, &address, shown, sizeof shown);
    }
    listen.address = QString::fromLatin1(shown);
    return listen;
}

// HTTP Basic sends "user:password": a colon would end the user early.
bool isUserName(const QString& user) {
    return !user.isEmpty() && std::none_of(user.begin(), user.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control || c == u':';
    });
}

class HttpReader {
public:
    explicit HttpReader(const ConfSection& section) : m_section(section) {}

    std::optional<ConfFault> read(HttpConfig& config) {
        if (!readListen(config) || !readLogin(config) || !readTls(config)) return m_fault;
        return std::nullopt;
    }

private:
    const ConfEntry* entry(const char* key) const { return m_section.find(QLatin1String(key)); }
    bool refuse(const ConfEntry& at, const QString& accepted) {
        m_fault = ConfFault{at.line, QStringLiteral("%1 = %2: %3").arg(at.key, at.value, accepted)};
        return false;
    }

    bool readListen(HttpConfig& config) {
        const ConfEntry* listen = entry("listen");
        if (!listen) return true;
        const auto read = listenOf(listen->value);
        if (!read)
            return refuse(*listen,
                          QStringLiteral("give an address and a port, such as 127.0.0.1:8090, "
                                         "0.0.0.0:8090 or [::1]:8090"));
        if (!read->loopback && !entry("password_file"))
            return refuse(*listen,
                          QStringLiteral("beyond this computer anyone on the network could "
                                         "watch the cameras; give password_file as well"));
        config.address = read->address;
        config.port = read->port;
        config.loopback = read->loopback;
        return true;
    }

    bool readLogin(HttpConfig& config) {
        const ConfEntry* file = entry("password_file");
        const ConfEntry* user = entry("user");
        if (!file) {
            if (user) return refuse(*user, QStringLiteral("a user needs password_file as well"));
            return true;
        }
        config.user = user ? user->value : QStringLiteral("rotavue");
        if (!isUserName(config.user))
            return refuse(*user, QStringLiteral("give a user name without spaces or colons"));
        const QString path = file->value;
        if (!path.startsWith(u'/')) return refuse(*file, QStringLiteral("give an absolute path"));
        QString why;
        QString password = readSecretFile(path, &why);
        if (!why.isEmpty()) {
            // The key's line names the file already.
            return refuse(*file, why.startsWith(path + QStringLiteral(": "))
                                     ? why.mid(path.size() + 2)
                                     : why);
        }
        QByteArray utf8 = password.toUtf8();
        config.password = PasswordDigest::of(utf8);
        // Best effort: the copies this function made are overwritten.
        utf8.fill('\0');
        password.fill(QChar(0));
        return true;
    }

    bool readTls(HttpConfig& config) {
        const ConfEntry* cert = entry("tls_cert");
        const ConfEntry* key = entry("tls_key");
        for (const ConfEntry* file : {cert, key}) {
            if (!file) continue;
            if (const QString problem = readableFileProblem(file->value); !problem.isEmpty())
                return refuse(*file, problem);
        }
        if (key) {
            if (const QString problem = privateKeyFileProblem(key->value); !problem.isEmpty())
                return refuse(*key, problem);
        }
        if (!cert != !key) {
            return refuse(cert ? *cert : *key,
                          QStringLiteral("give %1 as well")
                              .arg(cert ? QStringLiteral("tls_key") : QStringLiteral("tls_cert")));
        }
        if (cert) {
            config.tlsCert = cert->value;
            config.tlsKey = key->value;
        }
        return true;
    }

    const ConfSection& m_section;
    std::optional<ConfFault> m_fault;
};

}  // namespace

std::optional<ConfFault> readHttpSection(const ConfSection& section, HttpConfig& config) {
    return HttpReader(section).read(config);
}
