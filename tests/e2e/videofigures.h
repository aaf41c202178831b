#pragma once

// The video benchmark's figures (video_served.cpp), printed from what one
// run collected: the visits on the wire, what every camera's stream and
// still served, and what the two services used of the machine.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cameravisits.h"
#include "processuse.h"
#include "servedreader.h"

namespace e2e {

struct ServiceUse {
    double cpuPercent = 0;  // of one core, over the measured stretch
    ProcessMemory memory;   // at its end
    long peakPssKb = 0;     // of the samples taken
    // By thread name, of the threads living at its end.
    std::map<std::string, double> threadPercent;
};

struct VideoRun {
    int fps = 0;
    double settle = 0;
    std::vector<CameraVisit> visits;
    // Camera n's, at [n - 1].
    std::vector<std::vector<ServedPicture>> streams;
    std::vector<std::vector<ServedPicture>> stills;
    std::uint64_t openedNs = 0;   // the readers connected
    std::uint64_t stoppedNs = 0;  // the readers stopped
    std::uint64_t measuredFromNs = 0;
    std::uint64_t measuredToNs = 0;
    long framesDelivered = 0;  // by the device while measured
    ServiceUse video;
    ServiceUse plain;
};

// 1: frames kept per visit against (seconds - settle) x fps.
void printVisits(const VideoRun& run, bool everyVisit);
// 2: pictures served as a camera's that show something else.
void printWrongPictures(const VideoRun& run);
// 3: capture to served on camera `unit`'s stream.
void printLatency(const VideoRun& run, int unit);
// 4 and 5: CPU and memory, with video and without.
void printUse(const VideoRun& run);

}  // namespace e2e
