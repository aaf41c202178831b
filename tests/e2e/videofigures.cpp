#include "videofigures.h"

#include <algorithm>
#include <cstdio>

namespace e2e {

namespace {

// The judge holds a frame about a second (FrameOwners::kHeardWithinNs): a
// visit ending this close to the readers' end may have frames still held.
constexpr std::int64_t kHeldNs = 1'500'000'000;

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

double seconds(std::uint64_t fromNs, std::uint64_t toNs) {
    return static_cast<double>(static_cast<std::int64_t>(toNs - fromNs)) / 1e9;
}

// Visits wholly read: begun after the readers connected, ended long enough
// before they stopped for the judge to have let its frames out.
bool wholeVisit(const VideoRun& run, const CameraVisit& visit) {
    return visit.fromNs >= static_cast<std::int64_t>(run.openedNs) && visit.ended() &&
           visit.toNs + kHeldNs <= static_cast<std::int64_t>(run.stoppedNs);
}

}  // namespace

void printVisits(const VideoRun& run, bool everyVisit) {
    std::printf(
        "\n1. Frames kept per camera visit: fresh parts of /camera/An.mjpeg (a capture time\n"
        "   later than any before) captured from the On's frames' end to the next Off's\n"
        "   start, against (seconds - %.1f) x %d\n",
        run.settle, run.fps);
    if (everyVisit)
        std::printf("   %-4s %9s %8s %6s %6s\n", "cam", "from (s)", "seconds", "kept", "ideal");
    const auto settleNs = static_cast<std::int64_t>(run.settle * 1e9);
    long allKept = 0, outside = 0;
    double allIdeal = 0;
    for (std::size_t camera = 0; camera < run.streams.size(); ++camera) {
        const int unit = static_cast<int>(camera) + 1;
        std::vector<std::int64_t> captures;
        for (const ServedPicture& p : run.streams[camera])
            if (p.fresh) captures.push_back(p.captureNs);
        std::vector<double> shortBy;
        long kept = 0;
        double ideal = 0;
        for (const CameraVisit& v : run.visits) {
            if (v.unit != unit || !wholeVisit(run, v)) continue;
            const long in = std::count_if(captures.begin(), captures.end(), [&](std::int64_t c) {
                return c >= v.fromNs && c < v.toNs;
            });
            const double most = std::max(0.0, (v.seconds() - run.settle) * run.fps);
            kept += in;
            ideal += most;
            shortBy.push_back(most - static_cast<double>(in));
            if (everyVisit)
                std::printf("   A%-3d %9.3f %8.3f %6ld %6.1f\n", unit,
                            seconds(run.openedNs, static_cast<std::uint64_t>(v.fromNs)),
                            v.seconds(), in, most);
        }
        // Kept outside every visit of its camera, settle included: the judge's fault.
        for (const std::int64_t c : captures) {
            const bool inVisit =
                std::any_of(run.visits.begin(), run.visits.end(), [&](const CameraVisit& v) {
                    return v.unit == unit && c >= v.fromNs + settleNs && c < v.toNs;
                });
            if (!inVisit) ++outside;
        }
        allKept += kept;
        allIdeal += ideal;
        const auto [best, worst] = std::minmax_element(shortBy.begin(), shortBy.end());
        std::printf(
            "   A%d: %3zu visits, kept %5ld of an ideal %7.1f (%5.1f %%); short of the ideal per "
            "visit: median %.1f, worst %.1f, best %.1f frames\n",
            unit, shortBy.size(), kept, ideal,
            ideal > 0 ? 100.0 * static_cast<double>(kept) / ideal : 0.0, percentile(shortBy, 0.5),
            shortBy.empty() ? 0 : *worst, shortBy.empty() ? 0 : *best);
    }
    std::printf("   all: kept %ld of an ideal %.1f (%.1f %%)\n", allKept, allIdeal,
                allIdeal > 0 ? 100.0 * static_cast<double>(allKept) / allIdeal : 0.0);
    std::printf("   fresh parts captured outside their camera's visit less its settle: %ld\n",
                outside);
}

void printWrongPictures(const VideoRun& run) {
    long parts = 0, stills = 0, wrong = 0;
    std::vector<std::string> examples;
    const auto check = [&](const std::vector<std::vector<ServedPicture>>& all, long& count,
                           const char* kind) {
        for (std::size_t camera = 0; camera < all.size(); ++camera) {
            const std::string name = "A" + std::to_string(camera + 1);
            for (const ServedPicture& p : all[camera]) {
                ++count;
                if (p.shown == name) continue;
                ++wrong;
                if (examples.size() < 10)
                    examples.push_back(name + " " + kind + " at " +
                                       std::to_string(seconds(run.openedNs, p.receivedNs)) +
                                       " s showed " + p.shown);
            }
        }
    };
    check(run.streams, parts, "part");
    check(run.stills, stills, "still");
    std::printf(
        "\n2. Pictures served as a camera's that show another picture (decoded, every part\n"
        "   of every /camera/An.mjpeg and every /camera/An.jpg fetched each 250 ms)\n");
    std::printf("   %ld parts and %ld stills read: %ld wrongly attributed (must be 0)\n", parts,
                stills, wrong);
    for (const std::string& example : examples) std::printf("     %s\n", example.c_str());
}

void printLatency(const VideoRun& run, int unit) {
    std::vector<double> ms;
    for (const ServedPicture& p : run.streams[static_cast<std::size_t>(unit - 1)])
        if (p.fresh && !p.first)
            ms.push_back(
                static_cast<double>(static_cast<std::int64_t>(p.receivedNs) - p.captureNs) / 1e6);
    std::printf(
        "\n3. Capture (X-Timestamp) to received, fresh parts of /camera/A%d.mjpeg, both on\n"
        "   CLOCK_MONOTONIC: %zu parts, p50 %.0f ms, p90 %.0f ms, max %.0f ms\n",
        unit, ms.size(), percentile(ms, 0.5), percentile(ms, 0.9),
        ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()));
}

void printUse(const VideoRun& run) {
    const double measured = seconds(run.measuredFromNs, run.measuredToNs);
    const double fps = measured > 0 ? static_cast<double>(run.framesDelivered) / measured : 0;
    const double net = run.video.cpuPercent - run.plain.cpuPercent;
    std::printf("\n4. CPU of rotavued (utime + stime), %% of one core over %.0f s, both at once\n",
                measured);
    std::printf(
        "   with [video] and [http]: %6.2f %%   without: %6.2f %%   the video's own: %6.2f %%\n",
        run.video.cpuPercent, run.plain.cpuPercent, net);
    double threads = 0;
    std::printf("   with video, by thread:");
    for (const auto& [name, percent] : run.video.threadPercent) {
        std::printf(" %s %.2f %%;", name.c_str(), percent);
        threads += percent;
    }
    std::printf(" threads that ended meanwhile (a connection's) %.2f %%\n",
                run.video.cpuPercent - threads);
    std::printf("   the device gave %.2f frames/s of 720x480, each encoded (fps = %d)\n", fps,
                run.fps);
    if (fps > 0)
        std::printf(
            "   per 10 fps encoded: %.2f %% of a core with video (%.2f %% the video's own); "
            "goal <= 3 %%\n",
            run.video.cpuPercent * 10 / fps, net * 10 / fps);
    std::printf("\n5. Memory of rotavued at the end        with video   without\n");
    std::printf("   VmRSS                               %8ld kB %8ld kB\n", run.video.memory.rssKb,
                run.plain.memory.rssKb);
    std::printf("   VmHWM (peak RSS)                    %8ld kB %8ld kB\n",
                run.video.memory.peakRssKb, run.plain.memory.peakRssKb);
    std::printf("   Pss                                 %8ld kB %8ld kB\n", run.video.memory.pssKb,
                run.plain.memory.pssKb);
    std::printf("   Pss, largest sampled                %8ld kB %8ld kB\n", run.video.peakPssKb,
                run.plain.peakPssKb);
}

}  // namespace e2e
