#pragma once

#include <cstdint>
#include <string>

#include "dmx/DmxFrame.h"

// The Art-Net 4 Port-Address of a universe: Net (0-127), then Sub-Net and
// Universe (0-15 each), 15 bits in all. A universe is written one way
// wherever it is shown or read: Net:Sub-Net:Universe in decimal, "0:0:5".

// The 15-bit number.
uint16_t PortAddressOf(uint8_t net, UniverseCode universe);

// "0:0:5".
std::string PortAddressText(uint8_t net, UniverseCode universe);

// Reads "Net:Sub-Net:Universe" (decimal, Net 0-127, the others 0-15) into
// `net` and `universe` (0x200 plus Sub-Net and Universe); with
// `hexDigitsToo`, also the dialog's one or two hexadecimal digits (Net 0).
// False for anything else, leaving both as they were.
bool ParsePortAddressText(const std::string& text, uint8_t* net, UniverseCode* universe,
                          bool hexDigitsToo = false);
