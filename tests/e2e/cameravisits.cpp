#include "cameravisits.h"

#include <map>

namespace e2e {

std::vector<CameraVisit> cameraVisits(const std::vector<WireEvent>& wire, char house,
                                      int lastUnit) {
    std::vector<CameraVisit> visits;
    std::map<int, std::int64_t> onSince;  // by unit, the On's frames' end
    for (const WireEvent& event : wire) {
        if (!event.send) continue;
        const auto command = event.send->command();
        if (!command || command->house != house || command->unit < 1 || command->unit > lastUnit)
            continue;
        const auto ns = [](std::uint64_t t) { return static_cast<std::int64_t>(t); };
        if (command->kind == wire::Command::Kind::On) {
            // An On for a camera already on: its picture settles again from
            // this one's end, as the service judges it, so a visit ends here.
            if (const auto on = onSince.find(command->unit); on != onSince.end())
                visits.push_back({command->unit, on->second, ns(event.send->start)});
            onSince[command->unit] = ns(event.send->end);
        } else if (command->kind == wire::Command::Kind::Off) {
            const auto on = onSince.find(command->unit);
            if (on == onSince.end()) continue;
            visits.push_back({command->unit, on->second, ns(event.send->start)});
            onSince.erase(on);
        }
    }
    for (const auto& [unit, from] : onSince) visits.push_back({unit, from, CameraVisit::kNotEnded});
    return visits;
}

}  // namespace e2e
