#include "serviceoptions.h"

#include "beginchecks.h"
#include "common/portoption.h"
#include "common/text.h"
#include "rotavue/version.h"
#include "x10/x10.h"

namespace {

struct BadOption {
    QString message;
};

QString option(const QStringList& args, qsizetype& i, const QString& name) {
    const QString& arg = args[i];
    if (arg.startsWith(name + QLatin1Char('='))) return arg.mid(name.size() + 1);
    if (i + 1 >= args.size()) throw BadOption{QStringLiteral("%1 needs a value").arg(name)};
    return args[++i];
}

std::optional<int> unitNumber(const QString& text) { return x10::unitNumber(text.toStdString()); }

int unitOf(const QString& text, const QString& what) {
    const auto unit = unitNumber(text);
    if (!unit)
        throw BadOption{
            QStringLiteral("%1 must be a unit from 1 to 16, not \"%2\"").arg(what, text)};
    return *unit;
}

// "give --house, --units and --seconds, or start the window once and Exit to
// save them"
QString missingOptions(const QStringList& missing) {
    QString list = missing.back();
    if (missing.size() > 1) {
        list = missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")) +
               QStringLiteral(" and ") + missing.back();
    }
    return QStringLiteral("give %1, or start the window once and Exit to save %2")
        .arg(list, missing.size() > 1 ? QStringLiteral("them") : QStringLiteral("it"));
}

}  // namespace

QString serviceUsage() {
    return QStringLiteral(
        "Usage: rotavued [--port N|PATH] [--seconds S] [--house H] [--units FIRST-LAST]\n"
        "                [--dwell UNIT=SECONDS]... [--skip UNIT]... [--stopped]\n"
        "       rotavued --help | --version\n"
        "\n"
        "Rotates X10 cameras without a window: each unit from FIRST to LAST is\n"
        "switched on for S seconds, then off, then the next, through a transmitter\n"
        "on serial port N, or on the device PATH (best a /dev/serial/by-id/ link,\n"
        "which names the adapter whatever number it has). Options not given come\n"
        "from the settings rotavue saves. --dwell gives one camera its own seconds,\n"
        "--skip leaves one out; both may be repeated. --stopped waits for Start.\n"
        "\n"
        "Steer it with rotavuectl, or on the session bus as local.rotavue.Rotation.\n"
        "Runs until SIGTERM or SIGINT; logs one line per event to standard error.\n");
}

ServiceRequest parseServiceArguments(const QStringList& args,
                                     const std::optional<SettingsRecord>& settings) {
    ServiceRequest request;
    if (args.size() == 1 &&
        (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        request.kind = ServiceRequest::Kind::Help;
        request.message = serviceUsage();
        return request;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        request.kind = ServiceRequest::Kind::Version;
        request.message = QStringLiteral("rotavued %1\n").arg(QLatin1String(ROTAVUE_VERSION));
        return request;
    }

    ServiceConfig& config = request.config;
    std::optional<QString> port, seconds, house, units;
    std::map<int, QString> dwellTexts;
    try {
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& arg = args[i];
            auto is = [&](const char* name) {
                return arg == QLatin1String(name) ||
                       arg.startsWith(QLatin1String(name) + QLatin1Char('='));
            };
            if (is("--port")) {
                port = option(args, i, QStringLiteral("--port"));
            } else if (is("--seconds")) {
                seconds = option(args, i, QStringLiteral("--seconds"));
            } else if (is("--house")) {
                house = option(args, i, QStringLiteral("--house"));
            } else if (is("--units")) {
                units = option(args, i, QStringLiteral("--units"));
            } else if (is("--dwell")) {
                const QString value = option(args, i, QStringLiteral("--dwell"));
                const qsizetype equals = value.indexOf(QLatin1Char('='));
                if (equals < 0)
                    throw BadOption{
                        QStringLiteral("--dwell takes UNIT=SECONDS, not \"%1\"").arg(value)};
                dwellTexts[unitOf(value.left(equals), QStringLiteral("--dwell"))] =
                    value.mid(equals + 1);
            } else if (is("--skip")) {
                config.skipped.insert(
                    unitOf(option(args, i, QStringLiteral("--skip")), QStringLiteral("--skip")));
            } else if (arg == QLatin1String("--stopped")) {
                config.stopped = true;
            } else {
                throw BadOption{QStringLiteral("unknown argument \"%1\"").arg(arg)};
            }
        }
    } catch (const BadOption& refusal) {
        request.kind = ServiceRequest::Kind::BadArguments;
        request.message = refusal.message;
        return request;
    }

    // The settings file fills in what the command line leaves out.
    const SettingsRecord saved = settings.value_or(SettingsRecord{});
    auto refuse = [&](const QString& message) {
        request.kind = ServiceRequest::Kind::BadArguments;
        request.message = message;
        return request;
    };
    // Without a settings file, everything missing is named at once, not one
    // option per attempt.
    if (!settings) {
        QStringList missing;
        for (const auto& [given, name] :
             {std::pair{port.has_value(), "--port"}, std::pair{house.has_value(), "--house"},
              std::pair{units.has_value(), "--units"},
              std::pair{seconds.has_value(), "--seconds"}}) {
            if (!given) missing.append(QLatin1String(name));
        }
        if (!missing.isEmpty()) return refuse(missingOptions(missing));
    }

    if (port) {
        const common::PortOption option = common::parsePortOption(port->toStdString());
        if (!option.refusal.empty()) return refuse(QString::fromStdString(option.refusal));
        config.portNumber = option.number;
        config.devicePath = QString::fromStdString(option.path);
    } else {
        try {
            // Only the window's four options, as the window reads the file:
            // any other index would open a port nobody chose.
            config.portNumber = savedPortNumber(saved);
        } catch (const SettingsError& e) {
            return refuse(QStringLiteral("rotavue's settings: %1; give --port N or --port PATH.")
                              .arg(QString::fromUtf8(e.what())));
        }
        if (config.portNumber == 0) {
            return refuse(
                QStringLiteral("Choose a serial port: --port N, or --port /dev/serial/by-id/... "
                               "for an adapter (rotavue's settings have none)."));
        }
    }

    config.houseCode = house.value_or(QString::fromStdString(saved.houseCode));
    if (units) {
        const qsizetype dash = units->indexOf(QLatin1Char('-'));
        config.startText = dash < 0 ? *units : units->left(dash);
        config.endText = dash < 0 ? QString() : units->mid(dash + 1);
    } else {
        config.startText = QString::fromStdString(saved.start);
        config.endText = QString::fromStdString(saved.end);
    }
    if (const auto refusal = checkUnits(config.houseCode, config.startText, config.endText)) {
        return refuse(refusal->message);
    }
    // Whole unit numbers only, without a window to show what "3x" became; the
    // window's words for a unit that is not one.
    for (const auto& [text, what] :
         {std::pair{config.startText, "starting"}, std::pair{config.endText, "ending"}}) {
        if (!unitNumber(text)) {
            return refuse(
                QStringLiteral(
                    "rotavued takes whole unit codes: the %1 unit code \"%2\" is not one.")
                    .arg(QLatin1String(what), text));
        }
    }
    config.houseCode =
        QString::fromStdString(common::upperCaseAscii(config.houseCode.toStdString()));

    const auto interval = intervalMs(seconds.value_or(QString::fromStdString(saved.interval)));
    if (!interval) return refuse(secondsRefusal());
    config.intervalMs = *interval;

    const int first = unitNumber(config.startText).value_or(0);
    const int last = unitNumber(config.endText).value_or(0);
    for (const auto& [unit, text] : dwellTexts) {
        if (unit < first || unit > last) return refuse(unitOutsideRotation(unit, first, last));
        const auto ms = intervalMs(text);
        if (!ms) return refuse(secondsRefusal());
        config.dwell[unit] = *ms / 1000.0;
    }
    bool everySkipped = true;
    for (int unit : config.skipped) {
        if (unit < first || unit > last) return refuse(unitOutsideRotation(unit, first, last));
    }
    for (int unit = first; unit <= last; ++unit) {
        everySkipped = everySkipped && config.skipped.count(unit) != 0;
    }
    if (everySkipped) return refuse(everyUnitSkipped(first, last));
    return request;
}
