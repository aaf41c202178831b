#pragma once

// Why an operation of the rotation was refused: its kind (refusalkind.h) and
// the words a person reads. Empty when the operation was done. It reads as
// its words where only words matter (the window shows them, a log line
// quotes them), so callers that only tell a person need not change.

#include <QString>
#include <iosfwd>

#include "refusalkind.h"

struct Refusal {
    RefusalKind kind = RefusalKind::None;
    QString text;

    Refusal() = default;
    Refusal(RefusalKind refusalKind, QString words) : kind(refusalKind), text(std::move(words)) {}

    bool isEmpty() const { return kind == RefusalKind::None; }
    explicit operator bool() const { return !isEmpty(); }
    // The words alone: a refusal is told to a person as before.
    operator QString() const { return text; }
    std::string toStdString() const { return text.toStdString(); }

    bool operator==(const Refusal&) const = default;
    friend bool operator==(const Refusal& refusal, const QString& words) {
        return refusal.text == words;
    }
    friend bool operator==(const Refusal& refusal, const char* words) {
        return refusal.text == QString::fromUtf8(words);
    }
};

// The kind as a log line names it: "bad argument", "not now", "no port",
// "busy", "stopping", "failed"; "" for None.
QString refusalKindName(RefusalKind kind);

// For gtest: a refusal prints as its kind and words.
void PrintTo(const Refusal& refusal, std::ostream* out);
