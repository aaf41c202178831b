#pragma once

// The files configurations name, in a scratch folder of each test's own,
// for the tests of the sections that read files and of the whole file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "mosquittobroker.h"

namespace conftest {

// In a password file; no message may show it.
inline const QByteArray kSecret = "n0t-in-any-message";

// A folder of files named in configurations; "@" in a text stands for it.
class Files {
public:
    Files() { EXPECT_TRUE(m_dir.isValid()); }

    QString path(const QString& name = {}) const {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }
    QString expand(QString text) const { return text.replace(u'@', m_dir.path()); }

    QString write(const QString& name, const QByteArray& content, mode_t mode = 0600) const {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(content);
        out.close();
        EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        return file;
    }

private:
    QTemporaryDir m_dir;
};

// A private key as openssl makes one, protected by a passphrase or not.
inline QByteArray privateKey(const Files& files, bool passphrase) {
    const std::filesystem::path out = files.path(QStringLiteral("made.key")).toStdString();
    std::vector<std::string> argv{"openssl", "genpkey",   "-algorithm",
                                  "EC",      "-pkeyopt",  "ec_paramgen_curve:P-256",
                                  "-out",    out.string()};
    if (passphrase) argv.insert(argv.end(), {"-aes256", "-pass", "pass:n0t-in-any-message"});
    support::broker_detail::run(argv, files.path().toStdString());
    return QByteArray::fromStdString(support::broker_detail::readFile(out));
}

}  // namespace conftest
