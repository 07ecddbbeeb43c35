#pragma once

#include <cstddef>
#include <cstdint>

// One Art-Net OpDmx (ArtDmx) datagram, laid out byte by byte so that it can be
// built and checked without a socket.
struct ArtDmxPacket {
    static constexpr int kHeaderSize = 18;
    static constexpr int kMaxData = 512;
    static constexpr int kMaxSize = kHeaderSize + kMaxData;  // 530
    static constexpr unsigned short kPort = 6454;

    unsigned char bytes[kMaxSize];
    int size;  // bytes of the datagram in use: header plus data
};

// Fills `packet` with an ArtDmx packet for the given 15-bit Port-Address (its
// low byte is SubUni, the rest Net), Physical byte and `length` slots of
// `data`. Returns false, and leaves `packet` empty, when
// `length` lies outside 0 to 512 or there are slots to copy but no data: such a
// call must not write past the 512-byte body.
bool BuildArtDmxPacket(uint16_t portAddress, const unsigned char* data, int length,
                       unsigned char physical, ArtDmxPacket* packet);

// Reads the 15-bit Port-Address of an ArtDmx datagram (protocol 14 or
// later, 2 to 512 slots, all of them present); false for anything else.
bool ParseArtDmxPortAddress(const unsigned char* data, size_t size, uint16_t* portAddress);
