#include "videotimeline.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace e2e {
namespace {

struct Row {
    std::uint64_t fromNs = 0;
    std::uint64_t toNs = 0;
    std::string source;
    std::string text;
    int count = 0;
};

// Consecutive items that show the same, less than `gapNs` apart, as one row.
void addRun(std::vector<Row>& rows, const std::string& source, std::uint64_t ns,
            const std::string& shown, Row*& open, std::uint64_t gapNs) {
    if (open && open->text == shown && ns - open->toNs < gapNs) {
        open->toNs = ns;
        ++open->count;
        return;
    }
    rows.push_back({ns, ns, source, shown, 1});
    open = &rows.back();
}

double at(std::uint64_t ns, std::uint64_t fromNs) {
    return (static_cast<double>(ns) - static_cast<double>(fromNs)) / 1e9;
}

}  // namespace

void printTimeline(const std::vector<WireEvent>& wire, const std::filesystem::path& captureRecord,
                   const std::vector<TimelineStream>& streams, std::uint64_t fromNs,
                   double seconds) {
    const auto toNs = fromNs + static_cast<std::uint64_t>(seconds * 1e9);
    const auto within = [&](std::uint64_t ns) { return ns >= fromNs && ns < toNs; };
    constexpr std::uint64_t kGapNs = 500'000'000;
    std::vector<Row> wireRows, deviceRows;
    std::vector<std::vector<Row>> streamRows(streams.size());
    for (const WireEvent& e : wire)
        if (e.send && within(e.ns)) wireRows.push_back({e.ns, e.send->end, "wire", e.text, 1});
    {
        std::ifstream in(captureRecord);
        Row* open = nullptr;
        std::uint64_t ns = 0;
        for (std::string what; in >> ns && std::getline(in >> std::ws, what);)
            if (within(ns)) addRun(deviceRows, "device", ns, what, open, kGapNs);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        Row* open = nullptr;
        streamRows[i].reserve(streams[i].pictures.size());
        for (const ServedPicture& p : streams[i].pictures) {
            if (!p.fresh || p.captureNs < 0) continue;
            const auto ns = static_cast<std::uint64_t>(p.captureNs);
            if (within(ns)) addRun(streamRows[i], streams[i].name, ns, p.shown, open, kGapNs);
        }
    }
    std::vector<Row> rows = wireRows;
    rows.insert(rows.end(), deviceRows.begin(), deviceRows.end());
    for (const auto& some : streamRows) rows.insert(rows.end(), some.begin(), some.end());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.fromNs < b.fromNs; });

    std::printf(
        "\nThe first %.0f s: the decoded wire (a send from its first pulse to its last),\n"
        "what the device showed and each stream's new pictures, by capture time, decoded\n",
        seconds);
    for (const Row& row : rows) {
        if (row.source == "wire") {
            std::printf("  %7.3f-%7.3f s  %-9s %s\n", at(row.fromNs, fromNs), at(row.toNs, fromNs),
                        row.source.c_str(), row.text.c_str());
        } else {
            std::printf("  %7.3f-%7.3f s  %-9s %s x%d\n", at(row.fromNs, fromNs),
                        at(row.toNs, fromNs), row.source.c_str(), row.text.c_str(), row.count);
        }
    }
}

}  // namespace e2e
