// The wire decoder is the ruler the end-to-end tests, the month benchmark and
// the demo measure with, so it is checked on its own first.

#include <gtest/gtest.h>

#include "wire/decoder.h"

namespace {

using wire::Edge;

// A send as the library makes it: each bit its line down for `width`, both
// lines up `gap` between bits, the frame twice.
std::vector<Edge> sendOf(const wire::Bytes& frame, std::uint64_t at, std::uint64_t width = 500,
                         std::uint64_t gap = 10, int halves = 2) {
    std::vector<Edge> edges;
    for (int half = 0; half < halves; ++half) {
        for (std::uint8_t byte : frame) {
            for (int bit = 7; bit >= 0; --bit) {
                const auto kind = (byte >> bit & 1) ? Edge::Kind::Dtr : Edge::Kind::Rts;
                edges.push_back({at, kind, false});
                edges.push_back({at + width, kind, true});
                at += width + gap;
            }
        }
    }
    return edges;
}

TEST(WireDecoder, ReadsCommandsWithTheirWidthsAndThePauseAfter) {
    auto edges = sendOf({0xD5, 0xAA, 0x60, 0x00, 0xAD}, 1000);
    const auto second = sendOf({0xD5, 0xAA, 0x64, 0x78, 0xAD}, 100000, 700);
    edges.insert(edges.end(), second.begin(), second.end());
    edges.push_back({200000, Edge::Kind::Closed});

    const auto sends = wire::decode(edges);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].command()->text(), "A1 On");
    EXPECT_EQ(sends[0].frameText(), "D5 AA 60 00 AD");
    EXPECT_EQ(sends[0].shortest, 500u);
    EXPECT_EQ(sends[0].start, 1000u);
    EXPECT_EQ(sends[0].end, 1000u + 80 * 510 - 10);
    EXPECT_EQ(*sends[0].pauseAfter, 100000u - sends[0].end);
    EXPECT_EQ(sends[1].command()->text(), "A16 Off");
    EXPECT_EQ(sends[1].longest, 700u);
    EXPECT_EQ(*sends[1].pauseAfter, 200000u - sends[1].end);
}

TEST(WireDecoder, NamesEveryHouseAndDimBright) {
    // House nibbles are not in letter order on the air: M is 0, P is 3.
    EXPECT_EQ(wire::commandOf({0xD5, 0xAA, 0x00, 0x00, 0xAD})->text(), "M1 On");
    EXPECT_EQ(wire::commandOf({0xD5, 0xAA, 0x30, 0x00, 0xAD})->text(), "P1 On");
    EXPECT_EQ(wire::commandOf({0xD5, 0xAA, 0x60, 0x98, 0xAD})->text(), "A Dim");
    EXPECT_EQ(wire::commandOf({0xD5, 0xAA, 0x60, 0x88, 0xAD})->text(), "A Bright");
    // Bits outside the command's fields, or a wrong header: not a command.
    EXPECT_FALSE(wire::commandOf({0xD5, 0xAA, 0x61, 0x00, 0xAD}));
    EXPECT_FALSE(wire::commandOf({0xD5, 0xAB, 0x60, 0x00, 0xAD}));
}

TEST(WireDecoder, ShowsACutOffSendAndHalvesThatDiffer) {
    auto edges = sendOf({0xD5, 0xAA, 0x60, 0x00, 0xAD}, 0, 500, 10, 1);
    edges.resize(34);  // 17 pulses, then the port closes
    edges.push_back({50000, Edge::Kind::Closed});
    auto differing = sendOf({0xD5, 0xAA, 0x60, 0x00, 0xAD}, 60000, 500, 10, 1);
    const auto other = sendOf({0xD5, 0xAA, 0x60, 0x20, 0xAD}, 90000, 500, 10, 1);
    differing.insert(differing.end(), other.begin(), other.end());
    edges.insert(edges.end(), differing.begin(), differing.end());

    const auto sends = wire::decode(edges);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].frameText(), "garbled: 17 stray pulses");
    EXPECT_FALSE(sends[0].command());
    EXPECT_EQ(sends[1].frameText(), "garbled: D5 AA 60 00 AD / D5 AA 60 20 AD");
    EXPECT_FALSE(sends[1].command());
}

}  // namespace
