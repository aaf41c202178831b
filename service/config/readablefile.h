#pragma once

// A file rotavued.conf names that the service reads at the start (a CA's or
// a client's certificate, a private key): an absolute path to a regular file
// it can read now, so that a wrong path ends the service at once instead of
// failing every connection.

#include <QString>

// "" when the service can read `path` now, else what is wrong ("give an
// absolute path", "cannot read it: no such file").
QString readableFileProblem(const QString& path);
