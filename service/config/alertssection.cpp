#include "alertssection.h"

#include "beginchecks.h"
#include "brokertext.h"
#include "common/numbers.h"
#include "x10/x10.h"

namespace {

// Seconds of [alerts] in ms, as every count of seconds is checked; 0 as well
// where it is `zeroAllowed`.
std::optional<int> sectionSecondsMs(const QString& text, bool zeroAllowed) {
    const auto seconds = common::strictNumber(text.toStdString());
    if (!seconds) return std::nullopt;
    if (*seconds == 0 && zeroAllowed) return 0;
    return secondsMs(*seconds);
}

}  // namespace

std::optional<ConfFault> readAlertsSection(const ConfSection& section, AlertsConfig& config) {
    int holdLine = 0;
    int minShowLine = 0;
    for (const ConfEntry& l : section.entries) {
        auto fault = [&](const QString& accepted) {
            return ConfFault{l.line, QStringLiteral("%1 = %2: %3").arg(l.key, l.value, accepted)};
        };
        if (l.key == QLatin1String("hold") || l.key == QLatin1String("min_show")) {
            const bool hold = l.key == QLatin1String("hold");
            int& given = hold ? holdLine : minShowLine;
            if (given != 0) {
                return ConfFault{
                    l.line,
                    QStringLiteral("%1: given again (first on line %2)").arg(l.key).arg(given)};
            }
            given = l.line;
            const auto ms = sectionSecondsMs(l.value, !hold);
            if (!ms)
                return fault(hold ? QStringLiteral("give seconds from 0.001 to 2147483.647")
                                  : QStringLiteral("give seconds from 0 to 2147483.647"));
            (hold ? config.holdMs : config.minShowMs) = *ms;
            continue;
        }
        const auto code = x10::unitCode(l.key.toStdString());
        if (!code) {
            return ConfFault{l.line,
                             QStringLiteral("%1: not a key of [alerts]; give hold, min_show, or a "
                                            "camera such as A3 = its topic")
                                 .arg(l.key)};
        }
        AlertSource source;
        source.house = QString(QLatin1Char(code->house));
        source.unit = code->unit;
        source.line = l.line;
        const auto bar = l.value.indexOf(u'|');
        source.topic = (bar < 0 ? l.value : l.value.left(bar)).trimmed();
        if (const QString problem = brokerTextProblem(source.topic); !problem.isEmpty())
            return fault(problem);
        if (!isPlainTopic(source.topic))
            return fault(
                QStringLiteral("give a topic without +, # or empty levels, then "
                               "optionally | and the JSON key of the state"));
        if (bar >= 0) {
            source.key = l.value.mid(bar + 1).trimmed();
            if (source.key.isEmpty() || source.key.size() > 100 || source.key.contains(u'|'))
                return fault(
                    QStringLiteral("give the JSON key of the state after |, such as "
                                   "occupancy"));
        }
        config.sources.push_back(source);
    }
    return std::nullopt;
}
