#include "sendcommand.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <ostream>

#include "common/text.h"
#include "rotavue/version.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  tolvar-send --port N|PATH HOUSE UNIT on|off\n"
    "  tolvar-send --port N|PATH HOUSE dim|bright PERCENT [--unit UNIT]\n"
    "  tolvar-send --list-ports\n"
    "  tolvar-send --help | --version\n"
    "\n"
    "Sends one X10 RF command through a transmitter on serial port N (1 is the\n"
    "first port; see --list-ports), or on the device PATH (best a\n"
    "/dev/serial/by-id/ link, which names the adapter whatever number it has).\n"
    "HOUSE is a letter A to P, UNIT 1 to 16.\n"
    "Dim and bright move by PERCENT (1 to 100) in eighths; with --unit the unit\n"
    "is selected first.\n";

struct Command {
    int port = 0;
    std::string device;  // when the port was given by path
    std::string house;
    std::string unit;  // "" for dim and bright without --unit
    std::int16_t code = 0;
    std::int16_t percent = 0;
};

std::optional<int> wholeNumber(const std::string& text, int low, int high) {
    const auto value = common::wholeNumber(text, low, high);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

std::string lower(std::string text) { return common::lowerCaseAscii(std::move(text)); }

class BadArguments : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Command parse(const std::vector<std::string>& args) {
    Command command;
    std::vector<std::string> words;
    std::optional<std::string> port;
    std::optional<std::string> unitOption;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--port" || a == "--unit") {
            if (i + 1 >= args.size()) throw BadArguments(a + " needs a value");
            (a == "--port" ? port : unitOption) = args[++i];
        } else if (a.rfind("--port=", 0) == 0) {
            port = a.substr(7);
        } else if (a.rfind("--unit=", 0) == 0) {
            unitOption = a.substr(7);
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            throw BadArguments("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }
    if (!port) throw BadArguments("--port N or --port PATH is required");
    if (port->rfind('/', 0) == 0) {
        command.device = *port;
    } else {
        const auto portNumber = wholeNumber(*port, 1, 32767);
        if (!portNumber)
            throw BadArguments("port must be a number from 1 or a device path, not \"" + *port +
                               "\"");
        command.port = *portNumber;
    }

    if (words.size() < 2)
        throw BadArguments("expected HOUSE UNIT on|off or HOUSE dim|bright PERCENT");
    command.house = words[0];
    if (command.house.size() != 1 || lower(command.house)[0] < 'a' ||
        lower(command.house)[0] > 'p') {
        throw BadArguments("house code must be one letter from A to P, not \"" + command.house +
                           "\"");
    }
    auto checkedUnit = [](const std::string& text) {
        if (!wholeNumber(text, 1, 16))
            throw BadArguments("unit must be a number from 1 to 16, not \"" + text + "\"");
        return text;
    };

    const std::string second = lower(words[1]);
    if (second == "dim" || second == "bright") {
        if (words.size() != 3) throw BadArguments(second + " takes one PERCENT");
        const auto percent = wholeNumber(words[2], 1, 100);
        if (!percent)
            throw BadArguments("percent must be a number from 1 to 100, not \"" + words[2] + "\"");
        command.code = second == "dim" ? tolvar::kCommandDim : tolvar::kCommandBright;
        command.percent = static_cast<std::int16_t>(*percent);
        if (unitOption) command.unit = checkedUnit(*unitOption);
        return command;
    }
    if (unitOption)
        throw BadArguments("--unit goes with dim and bright; give the unit before on|off");
    if (words.size() != 3) throw BadArguments("expected HOUSE UNIT on|off");
    command.unit = checkedUnit(words[1]);
    const std::string action = lower(words[2]);
    if (action == "on") {
        command.code = tolvar::kCommandOn;
    } else if (action == "off") {
        command.code = tolvar::kCommandOff;
    } else {
        throw BadArguments("expected on or off, not \"" + words[2] + "\"");
    }
    return command;
}

std::string permissionHint(int number) {
    return number == EACCES ? std::string(" (") + common::kDialoutHint + ")" : "";
}

int listPorts(const SendTool& tool, std::ostream& out) {
    const auto ports = tool.listPorts();
    if (ports.empty()) out << "No serial ports found.\n";
    for (const auto& p : ports) {
        out << p.number << "  " << p.device;
        if (!p.description.empty()) out << "  " << p.description;
        out << '\n';
    }
    return kSent;
}

}  // namespace

int runSendTool(const std::vector<std::string>& args, const SendTool& tool, std::ostream& out,
                std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return kSent;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << "tolvar-send " << ROTAVUE_VERSION << '\n';
        return kSent;
    }
    if (args.size() == 1 && args[0] == "--list-ports") return listPorts(tool, out);

    Command command;
    try {
        command = parse(args);
    } catch (const BadArguments& e) {
        err << "tolvar-send: " << e.what() << "\n"
            << "Try 'tolvar-send --help'.\n";
        return kBadArguments;
    }

    try {
        const auto engine = tool.makeEngine();
        engine->comport(static_cast<std::int16_t>(command.port));
        if (!command.device.empty()) engine->device(command.device);
        if (const int failure = engine->Init(); failure != 0) {
            err << "tolvar-send: " << engine->lastError() << permissionHint(failure) << '\n';
            return kFailed;
        }
        std::string house = command.house;
        std::int16_t percent = command.percent;
        engine->Exec(house, command.unit, command.code, percent);
        engine->ResetCom();
        return kSent;
    } catch (const tolvar::Error& e) {
        err << "tolvar-send: " << e.what() << permissionHint(e.code()) << '\n';
    } catch (const std::exception& e) {
        err << "tolvar-send: " << e.what() << '\n';
    }
    return kFailed;
}
