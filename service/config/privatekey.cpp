#include "privatekey.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <QFile>
#include <memory>

#include "secretfile.h"

namespace {

// Asked for a passphrase, there is none to give.
int noPassphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return 0;
}

}  // namespace

QString privateKeyProblem(const QString& path) {
    ERR_clear_error();
    const std::unique_ptr<BIO, decltype(&BIO_free)> file(
        BIO_new_file(QFile::encodeName(path).constData(), "r"), &BIO_free);
    if (!file) return QStringLiteral("cannot read it");
    bool asked = false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(file.get(), nullptr, &noPassphrase, &asked), &EVP_PKEY_free);
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (key) return {};
    if (asked) {
        return QStringLiteral(
                   "it is protected by a passphrase, which rotavued cannot ask for; make a copy "
                   "without one (openssl pkey -in %1 -out %1.plain), chmod 600 it and give that")
            .arg(path);
    }
    char reason[256] = "no private key in PEM form";
    if (error != 0) ERR_error_string_n(error, reason, sizeof reason);
    return QStringLiteral("it holds no private key rotavued can read (%1)")
        .arg(QString::fromLocal8Bit(reason));
}

QString privateKeyFileProblem(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        if (const QString open = othersMayRead(status.st_mode); !open.isEmpty()) return open;
    }
    return privateKeyProblem(path);
}
