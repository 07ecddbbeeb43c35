#pragma once

#include <cstdint>

// The values of DMX512 slots 1 to 512, one byte each, in order.
typedef unsigned char DmxFrame[512];

// 0x200 plus the 8-bit Art-Net port address (Sub-Net high nibble, Universe low
// nibble). The 0x200 marker means "set"; only the low byte reaches the wire.
typedef uint16_t UniverseCode;

// One DMX port: its frame, the universe it is sent on, and its packet countdown.
struct DmxPort {
    DmxFrame data;
    UniverseCode universe;
    uint32_t refresh;
};
