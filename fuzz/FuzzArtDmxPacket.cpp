// The ArtDmx builder: any length and data give either a packet of exactly
// header + length bytes that carries the data, or a refusal and an empty packet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "artnet/ArtDmxPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int length = static_cast<int16_t>(data[0] | (data[1] << 8));
    const uint8_t* slots = size > 4 ? data + 4 : nullptr;
    const size_t available = size - 4;
    // Never promise more slots than the input holds.
    if (length > 0 && static_cast<size_t>(length) > available) return 0;

    ArtDmxPacket packet;
    const bool built = BuildArtDmxPacket(data[2], slots, length, data[3], &packet);
    if (!built) {
        if (packet.size != 0) abort();
        if (length >= 0 && length <= ArtDmxPacket::kMaxData && (length == 0 || slots != nullptr)) {
            abort();
        }
        return 0;
    }
    if (packet.size != ArtDmxPacket::kHeaderSize + length) abort();
    if (std::memcmp(packet.bytes, "Art-Net", 8) != 0) abort();
    if (packet.bytes[14] != data[2] || packet.bytes[13] != data[3]) abort();
    if (((packet.bytes[16] << 8) | packet.bytes[17]) != length) abort();
    if (length > 0 && std::memcmp(packet.bytes + ArtDmxPacket::kHeaderSize, slots, length) != 0) {
        abort();
    }
    return 0;
}
