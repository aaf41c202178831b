#pragma once

// rotavued.conf as lines in sections: the file found by the XDG lookup, read
// whole and checked as text (its size, UTF-8), then each line of a section
// with its number, for the section's own reader (mqttsection.h,
// unitssection.h, alertssection.h, videosection.h, httpsection.h). A new
// section is one rule in the table of conffile.cpp and a reader of its own.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// A line of the file that is a key and a value.
struct ConfEntry {
    QString key;
    QString value;
    int line = 0;
};

struct ConfSection {
    int line = 0;                    // of its [name]; 0 when the file has none
    std::vector<ConfEntry> entries;  // in the file's order
    // The entry of `key`, when given.
    const ConfEntry* find(const QString& key) const;
};

// A line at fault (0 for the file as a whole) and what is wrong with it:
// "key = value: what is accepted".
struct ConfFault {
    int line = 0;
    QString what;
};

struct ConfSections {
    std::map<QString, ConfSection> sections;  // by name; only those the file has
    std::optional<ConfFault> fault;
    const ConfSection* section(const QString& name) const;
};

// The file's lines in their sections. Syntax, unknown sections, and within a
// section keys given twice or not its own are faults, the first one in the
// file's order.
ConfSections readConfSections(const QString& text);

// "file:line: what", the file's own characters shown as \xNN: its bytes must
// not steer the terminal or the journal the message is shown in.
QString confError(const QString& file, const ConfFault& fault);

// The first rotavued.conf of the XDG lookup ($XDG_CONFIG_HOME/rotavue/, then
// each of $XDG_CONFIG_DIRS): its path and text, or why it cannot be read.
// Nothing at all when there is none.
struct ConfFileText {
    QString path;
    QString text;
    QString error;
};
std::optional<ConfFileText> findConfFile();
