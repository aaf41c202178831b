#include "frameencoder.h"

#include "exectexts.h"
#include "tolvar/command.h"

namespace tolvar {
namespace {

constexpr std::uint8_t kHeader0 = 0xD5;
constexpr std::uint8_t kHeader1 = 0xAA;
constexpr std::uint8_t kFooter = 0xAD;
constexpr std::uint8_t kUnitBit3 = 0x04;  // in byte 2
constexpr std::uint8_t kUnitBit0 = 0x10;  // the rest in byte 3
constexpr std::uint8_t kUnitBit1 = 0x08;
constexpr std::uint8_t kUnitBit2 = 0x40;
constexpr std::uint8_t kOffBit = 0x20;
constexpr std::uint8_t kDimByte = 0x98;
constexpr std::uint8_t kBrightByte = 0x88;

// The X10 house codes are not in alphabetical order.
constexpr std::uint8_t kHouseNibbles[16] = {6, 7, 4, 5, 8, 9, 10, 11, 14, 15, 12, 13, 0, 1, 2, 3};

}  // namespace

std::uint8_t houseNibble(char upperHouse) { return kHouseNibbles[upperHouse - 'A']; }

std::uint8_t houseNibble(const std::string& upperHouse) {
    return houseNibble(houseOfText(upperHouse));
}

Frame buildFrame(char upperHouse, int unit, std::int16_t command) {
    Frame frame{};
    frame[0] = kHeader0;
    frame[1] = kHeader1;
    frame[2] = static_cast<std::uint8_t>(houseNibble(upperHouse) << 4);
    const int u = unit - 1;
    if (u & 0x1) frame[3] |= kUnitBit0;
    if (u & 0x2) frame[3] |= kUnitBit1;
    if (u & 0x4) frame[3] |= kUnitBit2;
    if (u & 0x8) frame[2] |= kUnitBit3;
    if (command == kCommandOff) frame[3] |= kOffBit;
    frame[4] = kFooter;
    return frame;
}

Frame buildFrame(const std::string& upperHouse, const std::string& devicecode,
                 std::int16_t command) {
    return buildFrame(houseOfText(upperHouse), unitOfText(devicecode), command);
}

void makeDimOrBright(Frame& frame, std::int16_t command) {
    frame[3] = command == kCommandDim ? kDimByte : kBrightByte;
    frame[2] &= static_cast<std::uint8_t>(~kUnitBit3);
}

Frame levelFrame(char upperHouse, std::int16_t command) {
    // Any unit: the Dim or Bright frame keeps none of it.
    Frame frame = buildFrame(upperHouse, 1, command);
    makeDimOrBright(frame, command);
    return frame;
}

}  // namespace tolvar
