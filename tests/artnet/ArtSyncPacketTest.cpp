// ArtSync byte by byte, as Art-Net 4 lays it out.

#include <gtest/gtest.h>

#include <vector>

#include "artnet/ArtSyncPacket.h"

namespace {

// The literal bytes pin down Build; Parse must then take what Build made and refuse copies that
// differ in one respect each: version, OpCode, length.
TEST(ArtSyncPacketTest, FourteenBytesOpCode0x5200ProtVer14AuxZero) {
    const std::vector<uint8_t> expected = {'A', 'r',  't',  '-', 'N', 'e', 't',
                                           0,   0x00, 0x52, 0,   14,  0,   0};
    const auto packet = artsync::Build();
    EXPECT_EQ(expected, std::vector<uint8_t>(packet.begin(), packet.end()));
    EXPECT_TRUE(artsync::Parse(packet.data(), packet.size()));
    std::vector<uint8_t> old = expected;
    old[11] = 13;  // before Art-Net 4's protocol
    EXPECT_FALSE(artsync::Parse(old.data(), old.size()));
    std::vector<uint8_t> dmx = expected;
    dmx[9] = 0x50;  // ArtDmx's OpCode
    EXPECT_FALSE(artsync::Parse(dmx.data(), dmx.size()));
    // One byte short of the full 14, though ID, OpCode and version are intact.
    EXPECT_FALSE(artsync::Parse(expected.data(), 13));
}

}  // namespace
