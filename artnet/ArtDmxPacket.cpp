/*
 * Writes ArtDmx datagrams into a caller's fixed buffer and reads the Port-Address back out of
 * received ones. Both directions work on bytes alone and reject a slot count above 512, but the
 * reader also wants at least 2 slots where the builder takes 0.
 */
#include "artnet/ArtDmxPacket.h"

#include <cstring>

#include "artnet/ArtPollPacket.h"

namespace {

const char kArtnetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
const unsigned short kOpDmx = 0x5000;
const unsigned char kProtocolVersion = 14;

}  // namespace

bool BuildArtDmxPacket(uint16_t portAddress, const unsigned char* data, int length,
                       unsigned char physical, ArtDmxPacket* packet) {
    // Clearing first leaves a refused call with size 0 and no bytes of an earlier packet.
    std::memset(packet->bytes, 0, sizeof(packet->bytes));
    packet->size = 0;
    if (length < 0 || length > ArtDmxPacket::kMaxData) return false;
    if (length > 0 && data == nullptr) return false;

    unsigned char* p = packet->bytes;
    std::memcpy(p, kArtnetId, sizeof(kArtnetId));
    p[8] = kOpDmx & 0xFF;  // OpCode, low byte first
    p[9] = kOpDmx >> 8;
    p[10] = 0;  // ProtVerHi
    p[11] = kProtocolVersion;
    p[12] = 0;  // Sequence: not used
    p[13] = physical;
    p[14] = static_cast<unsigned char>(portAddress & 0xFF);         // SubUni
    // Port-Address 0x2FF gives SubUni 0xFF and Net 0x02; the mask drops bit 15.
    p[15] = static_cast<unsigned char>((portAddress >> 8) & 0x7F);  // Net
    p[16] = static_cast<unsigned char>(length >> 8);                // Length, high byte first
    p[17] = static_cast<unsigned char>(length & 0xFF);
    if (length > 0) std::memcpy(p + ArtDmxPacket::kHeaderSize, data, length);
    packet->size = ArtDmxPacket::kHeaderSize + length;
    return true;
}

bool ParseArtDmxPortAddress(const unsigned char* data, size_t size, uint16_t* portAddress) {
    // The header check comes first, as it ensures the 18 bytes that the reads below need.
    if (CheckArtnetHeader(data, size, ArtDmxPacket::kHeaderSize, kOpDmx) != ArtnetParse::Ok ||
        data[11] < kProtocolVersion) {
        return false;
    }
    const size_t length = (static_cast<size_t>(data[16]) << 8) | data[17];
    // 512 slots need 530 bytes; longer datagrams pass, and the result is written only on success.
    if (length < 2 || length > static_cast<size_t>(ArtDmxPacket::kMaxData) ||
        size < ArtDmxPacket::kHeaderSize + length) {
        return false;
    }
    *portAddress = static_cast<uint16_t>(((data[15] & 0x7F) << 8) | data[14]);
    return true;
}
