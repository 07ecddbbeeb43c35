#include "artnet/ArtSyncPacket.h"

#include <cstring>

#include "artnet/ArtPollPacket.h"

namespace artsync {

std::array<uint8_t, kSize> Build() {
    std::array<uint8_t, kSize> p = {};
    std::memcpy(p.data(), "Art-Net", 8);  // the ID, with its terminating zero
    p[8] = kOpSync & 0xFF;                // OpCode, low byte first
    p[9] = kOpSync >> 8;
    p[10] = 0;   // ProtVerHi
    p[11] = 14;  // ProtVerLo
    return p;    // Aux1 and Aux2 stay zero
}

bool Parse(const uint8_t* data, size_t size) {
    return CheckArtnetHeader(data, size, kSize, kOpSync) == ArtnetParse::Ok &&
           ((data[10] << 8) | data[11]) >= 14;
}

}  // namespace artsync
