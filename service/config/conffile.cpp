#include "conffile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "brokertext.h"
#include "configfolders.h"

namespace {

const QString kFileName = QStringLiteral("rotavued.conf");
// A file of ours is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxFile = 64 * 1024;

// What the reader knows of a section before its own reader sees it.
struct SectionRule {
    QString name;
    // The keys it takes; empty: its reader checks them.
    QStringList keys;
    // A key given twice is a fault; compared in upper case for unit codes.
    bool uniqueKeys = true;
    bool caseless = false;
};

const std::vector<SectionRule>& rules() {
    static const std::vector<SectionRule> table = {
        {QStringLiteral("mqtt"),
         {QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("tls"),
          QStringLiteral("ca_file"), QStringLiteral("cert_file"), QStringLiteral("key_file"),
          QStringLiteral("username"), QStringLiteral("password_file"), QStringLiteral("client_id"),
          QStringLiteral("topic"), QStringLiteral("discovery"), QStringLiteral("discovery_prefix")},
         true,
         false},
        {QStringLiteral("units"), {}, true, true},
        // Several lines may name one camera: [alerts] checks its own keys.
        {QStringLiteral("alerts"), {}, false, false},
        // Its keys include a camera's own settle (A3.settle): [video] checks them.
        {QStringLiteral("video"), {}, true, false},
        {QStringLiteral("http"),
         {QStringLiteral("listen"), QStringLiteral("user"), QStringLiteral("password_file"),
          QStringLiteral("tls_cert"), QStringLiteral("tls_key")},
         true,
         false},
    };
    return table;
}

const SectionRule* ruleOf(const QString& name) {
    for (const SectionRule& rule : rules()) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

// "[mqtt], [units], ... or [http]", with `last` before the last one.
QString sectionList(const QString& last) {
    QStringList names;
    for (const SectionRule& rule : rules()) names << u'[' + rule.name + u']';
    const QString tail = names.takeLast();
    return names.join(QStringLiteral(", ")) + u' ' + last + u' ' + tail;
}

}  // namespace

const ConfEntry* ConfSection::find(const QString& key) const {
    for (const ConfEntry& entry : entries) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

const ConfSection* ConfSections::section(const QString& name) const {
    const auto it = sections.find(name);
    return it == sections.end() ? nullptr : &it->second;
}

ConfSections readConfSections(const QString& text) {
    ConfSections result;
    auto fail = [&](int line, const QString& what) {
        result.fault = ConfFault{line, what};
        return result;
    };
    const SectionRule* rule = nullptr;
    ConfSection* section = nullptr;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return fail(
                    number,
                    QStringLiteral("a section is %1").arg(sectionList(QStringLiteral("or"))));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            rule = ruleOf(name);
            if (!rule) {
                return fail(number, QStringLiteral("[%1]: the sections are %2")
                                        .arg(name, sectionList(QStringLiteral("and"))));
            }
            section = &result.sections[name];
            if (section->line == 0) section->line = number;
            continue;
        }
        const auto equals = line.indexOf(u'=');
        if (equals < 0) return fail(number, QStringLiteral("expected key = value"));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (!section) {
            return fail(number, QStringLiteral("%1: comes before any section; put it under %2")
                                    .arg(key, sectionList(QStringLiteral("or"))));
        }
        if (rule->uniqueKeys) {
            for (const ConfEntry& earlier : section->entries) {
                const bool same =
                    rule->caseless ? earlier.key.toUpper() == key.toUpper() : earlier.key == key;
                if (!same) continue;
                return fail(number, QStringLiteral("%1: given again (first on line %2)")
                                        .arg(key)
                                        .arg(earlier.line));
            }
        }
        if (!rule->keys.isEmpty() && !rule->keys.contains(key)) {
            return fail(number, QStringLiteral("%1: not a key of [%2]; the keys are %3")
                                    .arg(key, rule->name, rule->keys.join(QStringLiteral(", "))));
        }
        section->entries.push_back(ConfEntry{key, value, number});
    }
    return result;
}

QString confError(const QString& file, const ConfFault& fault) {
    return fault.line
               ? QStringLiteral("%1:%2: %3").arg(file).arg(fault.line).arg(printable(fault.what))
               : QStringLiteral("%1: %2").arg(file, printable(fault.what));
}

std::optional<ConfFileText> findConfFile() {
    for (const QString& candidate : configFileCandidates(kFileName)) {
        if (!QFileInfo::exists(candidate)) continue;
        ConfFileText found{candidate, {}, {}};
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly)) {
            found.error = QStringLiteral("%1: %2").arg(candidate, file.errorString());
            return found;
        }
        const QByteArray content = file.read(kMaxFile + 1);
        if (content.size() > kMaxFile) {
            found.error = QStringLiteral("%1: larger than 64 KiB").arg(candidate);
            return found;
        }
        // Another encoding's text would be read as other characters (a Latin-1
        // é as U+FFFD), a topic in no file: such a line is refused.
        const QList<QByteArray> lines = content.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8(lines[i]);
            if (utf8.hasError()) {
                found.error = QStringLiteral("%1:%2: not UTF-8 text; save the file as UTF-8")
                                  .arg(candidate)
                                  .arg(i + 1);
                return found;
            }
        }
        found.text = QString::fromUtf8(content);
        return found;
    }
    return std::nullopt;
}
