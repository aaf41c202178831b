#pragma once

// stngs.dat: the window's choices between runs, one comma-separated line:
//   <port option index>,<seconds>,"<house code>",<starting unit>,<ending unit> CR LF
// e.g. 0,5,"A",1,2 for port 1, 5 seconds, house A, units 1 to 2. Kept free of
// Qt so that the parser can be fuzzed on its own.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure to read or write the settings: an errno value where the system
// gave one, otherwise one of the numbers below, with its description.
class SettingsError : public std::runtime_error {
public:
    static constexpr int kInputPastEnd = 1001;  // fewer than five fields
    static constexpr int kTypeMismatch = 1002;  // a field that is not a number where one is read
    static constexpr int kOverflow = 1003;      // a number that does not fit
    static constexpr int kDamaged = 1004;  // binary data, an unterminated quote, an overlong line
    static constexpr int kNoSuchOption = 1005;  // a port index with no option
    // The file could not be opened, read or replaced; the description is the system's.
    static constexpr int kFileFailed = 1006;
    // Neither XDG_CONFIG_HOME nor HOME names a folder for the user's settings.
    static constexpr int kNoUserFolder = 1007;

    SettingsError(int number, const std::string& description)
        : std::runtime_error(description), m_number(number) {}
    int number() const noexcept { return m_number; }

private:
    int m_number;
};

// The five fields as read; the texts are applied to the window as they stand.
struct SettingsRecord {
    std::int16_t portIndex = -1;  // -1: no port was chosen
    std::string interval;
    std::string houseCode;
    std::string start;
    std::string end;
};

// What Exit writes: the port number (0 for none) and the lenient numbers of
// the boxes, so "abc" seconds are written as 0 and a "3x" unit as 3.
struct SettingsValues {
    std::int16_t comPort = 0;
    double interval = 0;
    std::string houseCode;
    double start = 0;
    double end = 0;
};

// Anything longer than this before the line ends is not a settings file.
inline constexpr std::size_t kMaxSettingsLine = 4096;
// The window's port options: port numbers 1 to 4, indexes 0 to 3 in the file.
inline constexpr int kPortOptions = 4;

// The port number a record's option index stands for: 0 when none was chosen
// (-1, what Exit writes then), 1 to kPortOptions for an option. Any other
// index throws SettingsError kNoSuchOption: the window and the service refuse
// it alike rather than guess a port.
int savedPortNumber(const SettingsRecord& record);

// Reads the first line of `content`; the rest is not looked at. Throws SettingsError.
SettingsRecord parseSettings(std::string_view content);
// A line that parseSettings reads back whatever the values hold: a port with
// no option is written as none chosen, and the house code loses the control
// characters and double quotes the reader refuses and is cut to what keeps the
// line within kMaxSettingsLine.
std::string formatSettings(const SettingsValues& values);
