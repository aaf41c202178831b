#pragma once

// A password kept only as a keyed digest: what a login is compared with, so
// that once read the password itself is held nowhere (a core dump, a
// debugger or a message made from the configuration show none of it).

#include <QByteArray>
#include <QByteArrayView>

class PasswordDigest {
public:
    // None: it matches nothing.
    PasswordDigest() = default;
    // Of `password`, under a key drawn for this digest alone.
    static PasswordDigest of(QByteArrayView password);

    bool isSet() const { return !m_digest.isEmpty(); }
    // Whether `offered` is the password, in a time that does not tell where
    // the two differ.
    bool matches(QByteArrayView offered) const;

private:
    QByteArray m_key;
    QByteArray m_digest;
};
