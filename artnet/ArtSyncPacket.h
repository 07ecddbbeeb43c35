#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ArtSync (OpSync, Art-Net 4): nodes that have had one show the ArtDmx they
// hold when the next comes, so that universes change together.
namespace artsync {

const size_t kSize = 14;
const uint16_t kOpSync = 0x5200;

// ID, OpCode 0x5200, ProtVer 14, Aux1 and Aux2 zero.
std::array<uint8_t, kSize> Build();
// True for an ArtSync datagram of protocol 14 or later.
bool Parse(const uint8_t* data, size_t size);

}  // namespace artsync
