#include "passworddigest.h"

#include <openssl/crypto.h>

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <array>

namespace {

constexpr std::size_t kKeyWords = 8;  // a 32-byte key, as long as the digest

QByteArray digestOf(QByteArrayView password, const QByteArray& key) {
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(password.data(), password.size());
    return code.result();
}

}  // namespace

PasswordDigest PasswordDigest::of(QByteArrayView password) {
    PasswordDigest made;
    // The system's generator: a key another process could guess would let
    // the digest be searched as a plain hash.
    std::array<quint32, kKeyWords> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    made.m_key = QByteArray(reinterpret_cast<const char*>(words.data()),
                            static_cast<qsizetype>(sizeof words));
    made.m_digest = digestOf(password, made.m_key);
    return made;
}

bool PasswordDigest::matches(QByteArrayView offered) const {
    if (!isSet()) return false;
    const QByteArray digest = digestOf(offered, m_key);
    return digest.size() == m_digest.size() &&
           CRYPTO_memcmp(digest.constData(), m_digest.constData(),
                         static_cast<std::size_t>(digest.size())) == 0;
}
