#pragma once

// What a JPEG of the receiver's picture shows, in the words of the virtual
// capture device's record: "black", "A2" (camera 2's colour all over, its
// number in the middle), "mix A2 A3" (stripes of their colours down the
// edge), "noise", or "other". For the end-to-end tests, which hold what was
// captured or served beside what the device showed.

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

std::string pictureShown(const std::vector<std::uint8_t>& jpeg, char house = 'A');

}  // namespace e2e
