#include "ctlcommand.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QVariantMap>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>

#include "busnames.h"
#include "common/numbers.h"
#include "common/text.h"
#include "rotationproxy.h"
#include "rotavue/version.h"
#include "signalwatcher.h"
#include "statusline.h"
#include "watchprinter.h"
#include "x10/commandwords.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  rotavuectl status [--json]   what is on now and what comes next\n"
    "  rotavuectl start | stop | next | pause | resume\n"
    "  rotavuectl dwell UNIT SECONDS   a camera's own seconds (0: the common ones)\n"
    "  rotavuectl skip UNIT | unskip UNIT\n"
    "  rotavuectl send HOUSE UNIT on|off\n"
    "  rotavuectl send HOUSE dim|bright PERCENT [--unit UNIT]\n"
    "  rotavuectl show UNIT       switch to that camera now and pause there\n"
    "  rotavuectl alert UNIT [SECONDS]   show that camera for a while, then go on\n"
    "  rotavuectl snapshot UNIT > FILE.jpg   that camera's latest picture, as JPEG\n"
    "  rotavuectl watch [--json]  every command sent and every change of state\n"
    "  rotavuectl --help | --version\n"
    "\n"
    "Steers the camera rotation of rotavued, or of the rotavue window, on this\n"
    "session bus. next switches to the next camera now; pause keeps the camera\n"
    "that is on until resume. Dwell and skip last until the rotation stops;\n"
    "give them to rotavued as --dwell and --skip to keep them.\n"
    "\n"
    "send gives a command to any unit of any house through the rotation's\n"
    "transmitter, between the rotation's own commands (while it is stopped, the\n"
    "port is opened for it); it returns once the command is on the wire. HOUSE is\n"
    "a letter A to P, UNIT 1 to 16, PERCENT 1 to 100, as for tolvar-send. An on\n"
    "for one of the rotating cameras is refused: show it instead. watch prints\n"
    "the state now, then one line as each command goes out or the state changes,\n"
    "until interrupted; --json prints one JSON object a line.\n"
    "\n"
    "alert shows a camera of the rotation's house (in the range or not) for\n"
    "SECONDS (default: the configured hold, 30 s), then the rotation goes on\n"
    "with the camera that was on before. It acts only while the rotation runs.\n"
    "\n"
    "The session bus is found as busctl --user finds it: DBUS_SESSION_BUS_ADDRESS,\n"
    "else $XDG_RUNTIME_DIR/bus, else /run/user/UID/bus.\n"
    "\n"
    "Exit status: 0 done, 1 the rotation refused now (the reason is shown), 2 bad\n"
    "arguments, 3 no rotation is running on this session bus, or no session bus,\n"
    "4 the serial port is not there, will not open, or is waited for, 5 the port\n"
    "failed while the command went out.\n";

constexpr const char* kNoRotation =
    "no rotation is running on this session bus: start rotavued or rotavue";

// Method words and the calls of the generated proxy they make.
struct Verb {
    const char* word;
    QDBusPendingReply<> (RotationProxy::*method)();
};
constexpr Verb kVerbs[] = {{"start", &RotationProxy::Start},
                           {"stop", &RotationProxy::Stop},
                           {"next", &RotationProxy::Next},
                           {"pause", &RotationProxy::Pause},
                           {"resume", &RotationProxy::Resume}};

// How a user who ran rotavuectl from cron or a bare ssh login gets to the bus.
QString noBusLine(const QString& userRuntimeDir) {
    return QStringLiteral(
               "no session bus (no DBUS_SESSION_BUS_ADDRESS, $XDG_RUNTIME_DIR/bus or %1/bus): "
               "run rotavuectl as the user whose rotavued it is, while they are logged in "
               "or after 'loginctl enable-linger' for them, which keeps %1/bus there")
        .arg(userRuntimeDir);
}

// Nobody on the bus to answer, as opposed to a rotation that answered with
// an error (its refusal, or a failure of its own).
bool noRotation(const QDBusError& error) {
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
        case QDBusError::UnknownObject:
            return true;
        default:
            return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

int report(const QDBusError& error, QTextStream& err) {
    if (noRotation(error)) {
        err << "rotavuectl: " << kNoRotation << '\n';
        return kCtlNoRotation;
    }
    // No reply: a rotation that left the bus meanwhile (it ended, or was
    // killed) is no rotation; one still there only took too long.
    if (error.type() == QDBusError::NoReply) {
        const QDBusConnection bus(QStringLiteral("rotavuectl"));
        if (bus.isConnected() &&
            !bus.interface()->isServiceRegistered(QLatin1String(rotationbus::kService))) {
            err << "rotavuectl: the rotation left the session bus before it answered\n";
            return kCtlNoRotation;
        }
    }
    err << "rotavuectl: " << error.message() << '\n';
    return exitStatusOf(error.name());
}

int status(QDBusConnection& bus, bool json, QTextStream& out, QTextStream& err) {
    // All properties in one answer, so that the line is one moment's.
    QDBusInterface properties(QLatin1String(rotationbus::kService),
                              QLatin1String(rotationbus::kPath),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QVariantMap> reply = properties.call(
        QStringLiteral("GetAll"), QLatin1String(RotationProxy::staticInterfaceName()));
    if (!reply.isValid()) return report(reply.error(), err);
    if (json) {
        out << QJsonDocument(toJson(reply.value())).toJson(QJsonDocument::Compact) << '\n';
    } else {
        out << statusLine(reply.value()) << '\n';
    }
    return kCtlDone;
}

int badArguments(const QString& why, QTextStream& err) {
    err << "rotavuectl: " << why << "\nTry 'rotavuectl --help'.\n";
    return kCtlBadArguments;
}

int finish(QDBusPendingReply<> reply, QTextStream& err) {
    reply.waitForFinished();
    if (reply.isError()) return report(reply.error(), err);
    return kCtlDone;
}

// The picture goes to standard output as it came, whole or not at all.
int snapshot(RotationProxy& rotation, short unit, QTextStream& err) {
    QDBusPendingReply<QByteArray> reply = rotation.Snapshot(unit);
    reply.waitForFinished();
    if (reply.isError()) return report(reply.error(), err);
    const QByteArray jpeg = reply.value();
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size() ||
        !out.flush()) {
        err << "rotavuectl: cannot write the picture: " << out.errorString() << '\n';
        return kCtlRefused;
    }
    return kCtlDone;
}

// Long enough for the 16 commands a rotation lets wait to go out before this
// one, each as long as a dim by 100% (a selection and eight steps, 9 sends of
// 640 ms), with the rotation's own steps between them: 17 x 5.8 s and room.
constexpr int kSendTimeoutMs = 150'000;

int send(RotationProxy& rotation, const x10::UnitCommand& command, QTextStream& err) {
    rotation.setTimeout(kSendTimeoutMs);
    return finish(
        rotation.Send(QString(QLatin1Char(command.house)), static_cast<short>(command.unit),
                      QLatin1String(x10::commandWord(command.command)),
                      static_cast<short>(command.percent)),
        err);
}

int watch(QDBusConnection& bus, RotationProxy& rotation, bool json, QTextStream& out,
          QTextStream& err) {
    // SIGINT and SIGTERM end the watch through the event loop, so that the
    // output is flushed and the exit status is 0.
    QEventLoop loop;
    SignalWatcher interrupted;
    if (const QString why = interrupted.watch({SIGINT, SIGTERM}); !why.isEmpty()) {
        err << "rotavuectl: " << why << '\n';
        return kCtlRefused;
    }
    QObject::connect(&interrupted, &SignalWatcher::received, &loop, &QEventLoop::quit);

    WatchPrinter printer(json, out);
    QObject::connect(&rotation, &RotationProxy::CommandSent, &printer, &WatchPrinter::commandSent);
    bus.connect(QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
                QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), &printer,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // The state now, asked after subscribing: nothing falls between this
    // line and the next. A rotation that is not there (yet, or any more) is
    // waited for, as busctl monitor waits for a name.
    auto printState = [&] {
        QDBusInterface properties(QLatin1String(rotationbus::kService),
                                  QLatin1String(rotationbus::kPath),
                                  QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusReply<QVariantMap> now = properties.call(
            QStringLiteral("GetAll"), QLatin1String(RotationProxy::staticInterfaceName()));
        if (!now.isValid()) return false;
        printer.setHouse(now.value().value(QStringLiteral("HouseCode")).toString());
        printer.state(now.value().value(QStringLiteral("State")).toString(),
                      now.value().value(QStringLiteral("LastError")).toString());
        return true;
    };
    QDBusServiceWatcher presence(QLatin1String(rotationbus::kService), bus,
                                 QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&presence, &QDBusServiceWatcher::serviceOwnerChanged, &printer,
                     [&](const QString&, const QString&, const QString& owner) {
                         printer.presence(!owner.isEmpty());
                         if (!owner.isEmpty()) printState();
                     });
    if (!printState()) printer.presence(false);
    loop.exec();
    return kCtlDone;
}

std::optional<short> unitArgument(const QString& text) {
    const auto unit = x10::unitNumber(text.toStdString());
    if (!unit) return std::nullopt;
    return static_cast<short>(*unit);
}

}  // namespace

int runCtl(const QStringList& args, const QString& busAddress, QTextStream& out, QTextStream& err) {
    if (args.size() == 1 &&
        (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        out << kUsage;
        return kCtlDone;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        out << "rotavuectl " << ROTAVUE_VERSION << '\n';
        return kCtlDone;
    }
    if (args.isEmpty()) return badArguments(QStringLiteral("a command is required"), err);

    const QString& command = args[0];
    const QStringList rest = args.mid(1);

    // The arguments are checked first: a mistake is told without a bus.
    std::function<int(QDBusConnection&, RotationProxy&)> act;
    if (command == QLatin1String("status")) {
        const bool json = rest == QStringList{QStringLiteral("--json")};
        if (!rest.isEmpty() && !json)
            return badArguments(QStringLiteral("status takes only --json"), err);
        act = [&, json](QDBusConnection& bus, RotationProxy&) {
            return status(bus, json, out, err);
        };
    }
    for (const Verb& verb : kVerbs) {
        if (command != QLatin1String(verb.word)) continue;
        if (!rest.isEmpty())
            return badArguments(command + QStringLiteral(" takes no arguments"), err);
        act = [&, method = verb.method](QDBusConnection&, RotationProxy& rotation) {
            return finish((rotation.*method)(), err);
        };
    }
    if (command == QLatin1String("dwell")) {
        const auto unit = rest.size() == 2 ? unitArgument(rest[0]) : std::nullopt;
        const auto seconds =
            rest.size() == 2 ? common::strictNumber(rest[1].toStdString()) : std::nullopt;
        if (!unit || !seconds)
            return badArguments(QStringLiteral("dwell takes UNIT (1 to 16) and SECONDS"), err);
        act = [&, unit = *unit, seconds = *seconds](QDBusConnection&, RotationProxy& rotation) {
            return finish(rotation.SetDwell(unit, seconds), err);
        };
    }
    if (command == QLatin1String("skip") || command == QLatin1String("unskip")) {
        const auto unit = rest.size() == 1 ? unitArgument(rest[0]) : std::nullopt;
        if (!unit)
            return badArguments(command + QStringLiteral(" takes one UNIT from 1 to 16"), err);
        const bool skip = command == QLatin1String("skip");
        act = [&, unit = *unit, skip](QDBusConnection&, RotationProxy& rotation) {
            return finish(rotation.Skip(unit, skip), err);
        };
    }
    if (command == QLatin1String("send")) {
        std::vector<std::string> words;
        for (const QString& word : rest) words.push_back(word.toStdString());
        x10::UnitCommand what;
        try {
            what = x10::parseCommandWords(words);
        } catch (const x10::BadCommandWords& e) {
            return badArguments(QStringLiteral("send: ") + QString::fromStdString(e.what()), err);
        }
        act = [&, what](QDBusConnection&, RotationProxy& rotation) {
            return send(rotation, what, err);
        };
    }
    if (command == QLatin1String("show")) {
        const auto unit = rest.size() == 1 ? unitArgument(rest[0]) : std::nullopt;
        if (!unit) return badArguments(QStringLiteral("show takes one UNIT from 1 to 16"), err);
        act = [&, unit = *unit](QDBusConnection&, RotationProxy& rotation) {
            return finish(rotation.Show(unit), err);
        };
    }
    if (command == QLatin1String("alert")) {
        const auto unit =
            !rest.isEmpty() && rest.size() <= 2 ? unitArgument(rest[0]) : std::nullopt;
        const auto seconds = rest.size() == 2 ? common::strictNumber(rest[1].toStdString())
                                              : std::optional<double>(0);
        if (!unit || !seconds)
            return badArguments(QStringLiteral("alert takes UNIT (1 to 16) and may take SECONDS"),
                                err);
        act = [&, unit = *unit, seconds = *seconds](QDBusConnection&, RotationProxy& rotation) {
            return finish(rotation.Alert(unit, seconds), err);
        };
    }
    if (command == QLatin1String("snapshot")) {
        const auto unit = rest.size() == 1 ? unitArgument(rest[0]) : std::nullopt;
        if (!unit) return badArguments(QStringLiteral("snapshot takes one UNIT from 1 to 16"), err);
        // A JPEG on a terminal is a screen of garbage and no picture.
        if (isatty(STDOUT_FILENO))
            return badArguments(
                QStringLiteral("snapshot writes a JPEG: send it to a file, as in rotavuectl "
                               "snapshot %1 > camera.jpg")
                    .arg(*unit),
                err);
        act = [&, unit = *unit](QDBusConnection&, RotationProxy& rotation) {
            return snapshot(rotation, unit, err);
        };
    }
    if (command == QLatin1String("watch")) {
        const bool json = rest == QStringList{QStringLiteral("--json")};
        if (!rest.isEmpty() && !json)
            return badArguments(QStringLiteral("watch takes only --json"), err);
        act = [&, json](QDBusConnection& bus, RotationProxy& rotation) {
            return watch(bus, rotation, json, out, err);
        };
    }
    if (!act) return badArguments(QStringLiteral("unknown command \"%1\"").arg(command), err);

    if (busAddress.isEmpty()) {
        err << "rotavuectl: " << noBusLine(userRuntimeDir()) << '\n';
        return kCtlNoRotation;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("rotavuectl"));
    // No bus to be had there (an address that leads nowhere or is no address
    // at all): there is no rotation to ask.
    if (!bus.isConnected()) {
        err << "rotavuectl: no session bus at " << busAddress << ": " << bus.lastError().message()
            << '\n';
        return kCtlNoRotation;
    }
    RotationProxy rotation(QLatin1String(rotationbus::kService), QLatin1String(rotationbus::kPath),
                           bus);
    return act(bus, rotation);
}
