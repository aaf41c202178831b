#include "settingsfile.h"

#include <algorithm>
#include <vector>

#include "common/numbers.h"

namespace {

constexpr int kFieldCount = 5;

// The first line: up to CR, LF or the end. Control bytes other than tab mean
// the file is not text.
std::string_view firstLine(std::string_view content) {
    std::size_t end = 0;
    while (end < content.size() && content[end] != '\r' && content[end] != '\n') {
        const auto byte = static_cast<unsigned char>(content[end]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            throw SettingsError(SettingsError::kDamaged,
                                "The settings file is damaged: it holds binary data");
        }
        if (++end > kMaxSettingsLine) {
            throw SettingsError(SettingsError::kDamaged,
                                "The settings file is damaged: its line is too long");
        }
    }
    return content.substr(0, end);
}

std::vector<std::string> readFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (static_cast<int>(fields.size()) < kFieldCount) {
        if (pos > line.size()) {
            throw SettingsError(SettingsError::kInputPastEnd, "Input past end of file");
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::size_t next;
        if (pos < line.size() && line[pos] == '"') {
            const std::size_t close = line.find('"', pos + 1);
            if (close == std::string_view::npos) {
                throw SettingsError(SettingsError::kDamaged,
                                    "The settings file is damaged: a quoted field does not end");
            }
            fields.emplace_back(line.substr(pos + 1, close - pos - 1));
            // Whatever stands between the closing quote and the next comma is not part of the
            // field.
            next = line.find(',', close);
        } else {
            next = line.find(',', pos);
            std::string_view field = line.substr(
                pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
            while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
                field.remove_suffix(1);
            fields.emplace_back(field);
        }
        pos = next == std::string_view::npos ? line.size() + 1 : next + 1;
    }
    return fields;
}

}  // namespace

SettingsRecord parseSettings(std::string_view content) {
    const std::vector<std::string> fields = readFields(firstLine(content));
    SettingsRecord record;
    const auto index = common::strictNumber(fields[0]);
    if (!index) {
        throw SettingsError(SettingsError::kTypeMismatch,
                            "Type mismatch: the port index \"" + fields[0] + "\" is not a number");
    }
    const auto rounded = common::roundToInt16(*index);
    if (!rounded)
        throw SettingsError(SettingsError::kOverflow,
                            "Overflow: the port index " + fields[0] + " does not fit");
    record.portIndex = *rounded;
    record.interval = fields[1];
    record.houseCode = fields[2];
    record.start = fields[3];
    record.end = fields[4];
    return record;
}

std::string formatSettings(const SettingsValues& values) {
    const int index =
        values.comPort >= 1 && values.comPort <= kPortOptions ? values.comPort - 1 : -1;
    const std::string before =
        std::to_string(index) + ',' + common::numberText(values.interval) + ",\"";
    const std::string after =
        "\"," + common::numberText(values.start) + ',' + common::numberText(values.end);
    // A box holds whatever was pasted into it, and what Begin stores before its
    // check reaches this field: a quote would end the field early, a line end
    // or other control byte makes the reader take the file for damaged.
    std::string house;
    for (const char c : values.houseCode) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && c != '"') house += c;
    }
    const std::size_t room =
        kMaxSettingsLine - std::min(kMaxSettingsLine, before.size() + after.size());
    if (house.size() > room) {
        std::size_t cut = room;
        // Never inside a UTF-8 character: at most three continuation bytes (10xxxxxx) end one.
        while (cut > 0 && room - cut < 3 && (static_cast<unsigned char>(house[cut]) & 0xC0) == 0x80)
            --cut;
        house.resize(cut);
    }
    return before + house + after + "\r\n";
}

int savedPortNumber(const SettingsRecord& record) {
    if (record.portIndex == -1) return 0;
    if (record.portIndex < 0 || record.portIndex >= kPortOptions) {
        throw SettingsError(SettingsError::kNoSuchOption, "There is no port option with index " +
                                                              std::to_string(record.portIndex));
    }
    return record.portIndex + 1;
}
