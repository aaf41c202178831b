#include "wirerecord.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

std::string sendText(const wire::Send& send) {
    if (!send.whole()) return "cut after " + std::to_string(send.pulses) + " pulses";
    if (const auto command = send.command()) return command->text();
    return send.frameText();
}

}  // namespace

std::vector<WireEvent> readWire(const std::filesystem::path& record) {
    struct Line {
        std::uint64_t ns;
        int pid;
        std::string event, rest;
    };
    std::vector<Line> lines;
    std::ifstream in(record);
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        Line line;
        if (!(fields >> line.ns >> line.pid >> line.event)) continue;
        std::getline(fields >> std::ws, line.rest);
        lines.push_back(line);
    }
    // Processes append as they go; the clock orders them.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.ns < b.ns; });

    std::vector<WireEvent> wire;
    std::vector<std::uint64_t> closings;
    int pid = 0;
    wire::Decoder decoder([&](const wire::Send& send) {
        wire.push_back(WireEvent{send.start, pid, sendText(send), send});
    });
    for (const Line& line : lines) {
        pid = line.pid;
        std::istringstream fields(line.rest);
        if (line.event == "line") {
            std::string device, name;
            int level = 0;
            fields >> device >> name >> level;
            decoder.lineChanged(line.ns, name == "DTR" ? wire::Line::Dtr : wire::Line::Rts,
                                level != 0);
        } else if (line.event == "open") {
            std::string path, canonical, numbers, outcome, detail;
            fields >> path >> canonical >> numbers >> outcome >> detail;
            // The node opened, by the name the kernel gives it, and its
            // numbers: a by-id link and the node it leads to are one device.
            std::string text = "open " + canonical + " (" + numbers + ")";
            if (outcome == "failed") text += " failed " + detail;
            wire.push_back(WireEvent{line.ns, line.pid, text, std::nullopt});
        } else if (line.event == "line-failed") {
            std::string device, code;
            fields >> device >> code;
            decoder.cut();
            wire.push_back(WireEvent{line.ns, line.pid, "line failed " + code, std::nullopt});
        } else if (line.event == "close") {
            decoder.cut();
            closings.push_back(line.ns);
            wire.push_back(WireEvent{line.ns, line.pid, "close", std::nullopt});
        }
    }
    decoder.cut();
    std::stable_sort(wire.begin(), wire.end(),
                     [](const WireEvent& a, const WireEvent& b) { return a.ns < b.ns; });
    // The pause after a send lasts until the next send or the port's closing.
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (!wire[i].send) continue;
        for (std::size_t j = i + 1; j < wire.size(); ++j) {
            if (wire[j].send || wire[j].text == "close") {
                wire[i].send->pauseAfter = wire[j].ns - wire[i].send->end;
                break;
            }
        }
    }
    return wire;
}

std::vector<std::string> commandsOn(const std::vector<WireEvent>& wire) {
    std::vector<std::string> texts;
    for (const WireEvent& e : wire)
        if (e.send) texts.push_back(e.text);
    return texts;
}

std::vector<std::string> textsOf(const std::vector<WireEvent>& wire) {
    std::vector<std::string> texts;
    for (const WireEvent& e : wire) texts.push_back(e.text);
    return texts;
}

std::string describe(const std::vector<WireEvent>& wire) {
    std::string text;
    for (const WireEvent& e : wire) {
        char line[256];
        const double at = wire.empty() ? 0 : static_cast<double>(e.ns - wire.front().ns) / 1e9;
        if (!e.send) {
            std::snprintf(line, sizeof line, "%8.3f s  %s\n", at, e.text.c_str());
        } else {
            char pause[48] = "";
            if (e.send->pauseAfter) {
                std::snprintf(pause, sizeof pause, ", then %.1f ms",
                              static_cast<double>(*e.send->pauseAfter) / 1e6);
            }
            std::snprintf(line, sizeof line, "%8.3f s  %-10s %s  pulses %.0f-%.0f us%s\n", at,
                          e.text.c_str(), e.send->whole() ? e.send->frameText().c_str() : "",
                          static_cast<double>(e.send->shortest) / 1e3,
                          static_cast<double>(e.send->longest) / 1e3, pause);
        }
        text += line;
    }
    return text;
}

}  // namespace e2e
