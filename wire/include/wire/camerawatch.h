#pragma once

// Never two cameras on, judged by the wire alone: the rule the rotation
// promises, checked over every command that went out, whoever sent it.

#include <optional>
#include <string>
#include <vector>

#include "wire/decoder.h"

namespace wire {

// Walks `commands` in order, keeping which units of `house` from `first` to
// `last` are on (an On frame switches its unit on, also the one a dim or
// bright sends first to select the unit). Returns where two were first on at
// once ("after #5 A2 On: A1, A2 on"), or nothing when never.
std::optional<std::string> twoCamerasOn(const std::vector<Command>& commands, char house, int first,
                                        int last);

}  // namespace wire
