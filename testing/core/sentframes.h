#pragma once

#include <string>
#include <vector>

#include "recordingport.h"
#include "wire/decoder.h"

namespace fakes {

// The sends a port saw, read by the one wire decoder. Every pulse counts,
// whether or not the port was open: a frame cut off by a failure shifts the
// ones after it, so that a test comparing frames fails on it.
std::vector<wire::Send> sends(const RecordingPort& port);

// One "D5 AA 60 00 AD" text per send; a send whose two halves differ, or a
// trailing partial send, shows as "garbled: ...".
std::vector<std::string> sentFrames(const RecordingPort& port);

// The commands a port saw: "On 3", "Off 16", "Dim", "Bright" (house left out:
// these tests use one house at a time).
std::vector<std::string> commandsSent(const RecordingPort& port);

// Where two of the cameras `first` to `last` of `house` were first on at
// once on this port's wire; "" when never.
std::string twoCamerasOn(const RecordingPort& port, char house, int first, int last);

}  // namespace fakes
