/*
 * Pins down the bytes that BuildArtDmxPacket writes for a Port-Address, a buffer of slots, its
 * length and a physical port. Bytes cuts each packet to the size it reports, so one vector
 * comparison covers content and length together. Two tests spell out whole packets by hand; the
 * last walks a table of lengths and checks that a refused one leaves size 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "artnet/ArtDmxPacket.h"

namespace {

std::vector<uint8_t> Bytes(const ArtDmxPacket& p) {
    return {p.bytes, p.bytes + p.size};
}

TEST(ArtDmxPacket, FullFrameHasTheStandardHeaderThenTheSlotsInOrder) {
    unsigned char frame[512];
    // Steps of 7 wrap at 256, so slot 37 holds 259 - 256 = 3; neighbouring slots differ, and a
    // shifted or swapped slot shows.
    for (int i = 0; i < 512; ++i) frame[i] = static_cast<unsigned char>(i * 7);

    ArtDmxPacket packet;
    ASSERT_TRUE(BuildArtDmxPacket(0x05, frame, 512, 0, &packet));

    const std::vector<uint8_t> header = {
        0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00,  // ID "Art-Net" and its zero
        0x00, 0x50,                                      // OpCode OpDmx, low byte first
        0x00, 0x0E,                                      // ProtVerHi, ProtVerLo 14
        0x00,                                            // Sequence: off
        0x00,                                            // Physical
        0x05,                                            // SubUni
        0x00,                                            // Net
        0x02, 0x00,                                      // Length 512, high byte first
    };
    std::vector<uint8_t> expected = header;
    expected.insert(expected.end(), frame, frame + 512);
    EXPECT_EQ(530, packet.size);
    EXPECT_EQ(expected, Bytes(packet));
}

TEST(ArtDmxPacket, ShortFrameCarriesItsLengthAndPhysicalPort) {
    const unsigned char two[2] = {0xAA, 0x55};
    ArtDmxPacket packet;
    ASSERT_TRUE(BuildArtDmxPacket(0xFF, two, 2, 3, &packet));

    const std::vector<uint8_t> expected = {
        0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00,  // ID
        0x00, 0x50, 0x00, 0x0E, 0x00,                    // OpCode, version, Sequence
        0x03,                                            // Physical
        0xFF,                                            // SubUni 0xFF
        0x00,                                            // Net stays 0
        0x00, 0x02,                                      // Length 2
        0xAA, 0x55,                                      // the two slots
    };
    EXPECT_EQ(expected, Bytes(packet));
}

TEST(ArtDmxPacket, RefusesLengthsOutsideTheBody) {
    unsigned char big[600] = {};
    struct Case {
        int length;
        const unsigned char* data;
        bool accepted;
    } cases[] = {
        {-1, big, false},    {513, big, false},  {600, big, false},
        {5, nullptr, false}, {0, nullptr, true}, {512, big, true},
    };
    for (const Case& c : cases) {
        ArtDmxPacket packet;
        EXPECT_EQ(c.accepted, BuildArtDmxPacket(1, c.data, c.length, 0, &packet))
            << "length " << c.length;
        // An accepted length of 0 still gives the 18-byte header.
        EXPECT_EQ(c.accepted ? 18 + c.length : 0, packet.size) << "length " << c.length;
    }
}

}  // namespace
