/*
 * Turns a command line into one transmission and an exit status. Help, version and port listing
 * are answered first and need no engine. Otherwise the arguments are parsed in full before the
 * tool's factory makes an engine, so a bad command line ends with kBadArguments and no port
 * touched. The engine is then given its port, initialised, told to send and reset, in that order.
 * Results go to one stream and errors to the other, both passed in along with the factory.
 */
#include "sendcommand.h"

#include <cerrno>
#include <optional>
#include <ostream>

#include "common/portoption.h"
#include "common/text.h"
#include "rotavue/version.h"
#include "x10/commandwords.h"
#include "x10/transmittercommand.h"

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
    x10::UnitCommand what;
};

class BadArguments : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes the port option out wherever it stands and leaves the other words, in order, to the shared
// grammar. With "A --port 2 5 on" the grammar sees "A 5 on". A repeated port option replaces the
// earlier one.
Command parse(const std::vector<std::string>& args) {
    Command command;
    std::vector<std::string> rest;
    std::optional<std::string> port;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--port") {
            if (i + 1 >= args.size()) throw BadArguments(a + " needs a value");
            // The increment steps over the value, so it does not also land among the command
            // words.
            port = args[++i];
        } else if (a.rfind("--port=", 0) == 0) {
            // 7 is the length of "--port=". An empty value still counts as given, so
            // parsePortOption judges it rather than the missing-port check below.
            port = a.substr(7);
        } else {
            rest.push_back(a);
        }
    }
    if (!port) throw BadArguments("--port N or --port PATH is required");
    const common::PortOption option = common::parsePortOption(*port);
    if (!option.refusal.empty()) throw BadArguments(option.refusal);
    command.port = option.number;
    command.device = option.path;
    try {
        // The grammar's own exception becomes BadArguments, the one type runSendTool answers with
        // kBadArguments.
        command.what = x10::parseCommandWords(rest);
    } catch (const x10::BadCommandWords& e) {
        throw BadArguments(e.what());
    }
    return command;
}

// Another program holds the port; most often it is a rotation, which takes
// commands for any unit over the session bus and sends them between its own.
void busyHint(const Command& command, std::ostream& err) {
    err << "tolvar-send: if rotavued or the rotavue window is rotating cameras on this port, "
           "send through it instead:\n"
        << "  rotavuectl send " << x10::commandWords(command.what) << '\n';
}

std::string permissionHint(int number) {
    return number == EACCES ? std::string(" (") + common::kDialoutHint + ")" : "";
}

// Finding no ports is still a success: the exit status is kSent either way.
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
        // Init reports failure by a returned errno value, not only by throwing; EBUSY and EACCES
        // each add advice to the message.
        if (const int failure = engine->Init(); failure != 0) {
            err << "tolvar-send: " << engine->lastError() << permissionHint(failure) << '\n';
            if (failure == EBUSY) busyHint(command, err);
            return kFailed;
        }
        engine->send(x10::transmitterCommand(command.what));
        engine->ResetCom();
        return kSent;
    } catch (const tolvar::Error& e) {
        // Handled ahead of the general case because its code can add the permission hint. Both
        // handlers fall through to kFailed.
        err << "tolvar-send: " << e.what() << permissionHint(e.code()) << '\n';
    } catch (const std::exception& e) {
        err << "tolvar-send: " << e.what() << '\n';
    }
    return kFailed;
}
