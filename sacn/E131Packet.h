#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The sACN (ANSI E1.31-2018) packets the bridge sends, laid out byte by byte
// apart from any socket, as ArtDmxPacket is: the data packet with its three
// layers (root, framing, DMP) and the universe discovery packet.

typedef std::array<uint8_t, 16> dxCid;  // a component identifier, an RFC 4122 UUID

namespace e131 {

const uint16_t kPort = 5568;
const uint16_t kMinUniverse = 1;
const uint16_t kMaxUniverse = 63999;
const uint16_t kDiscoveryUniverse = 64214;  // 239.255.250.214
const uint8_t kDefaultPriority = 100;
const uint8_t kMaxPriority = 200;
const size_t kDataPacketSize = 638;  // 512 slots
const size_t kSourceNameSize = 64;   // UTF-8, ending with a zero

const size_t kSyncPacketSize = 49;

const uint8_t kOptionPreview = 0x80;
const uint8_t kOptionStreamTerminated = 0x40;
// Receivers that stop hearing the synchronization packets carry on
// unsynchronized instead of holding the last look.
const uint8_t kOptionForceSynchronization = 0x20;

const uint8_t kStartCodeLevels = 0x00;
const uint8_t kStartCodePriorities = 0xDD;  // per-address priority, one per slot

// 239.255.hi.lo, host byte order.
uint32_t MulticastGroup(uint16_t universe);

// A source name cut to 63 bytes on a character boundary.
std::string FitSourceName(const std::string& name);

}  // namespace e131

// What a data packet carries.
struct dxE131Data {
    dxCid cid = {};
    std::string sourceName;
    uint8_t priority = e131::kDefaultPriority;
    uint8_t sequence = 0;
    uint8_t options = 0;
    uint16_t universe = 1;
    uint16_t syncAddress = 0;  // the universe whose sync packets release it; 0: none
    uint8_t startCode = e131::kStartCodeLevels;
    std::array<uint8_t, 512> slots = {};  // levels, or with 0xDD priorities
};

std::vector<uint8_t> BuildE131Data(const dxE131Data& data);
// Reads a data packet of 512 slots with start code 0; false for anything
// else.
bool ParseE131Data(const uint8_t* bytes, size_t size, dxE131Data* data);

// Who sent a data packet of DMX levels (start code 0, 1 to 512 slots) and
// how: what a backup needs to know of a primary's packets.
struct dxE131Source {
    dxCid cid = {};
    std::string sourceName;
    uint8_t priority = 0;
    uint8_t options = 0;
    uint16_t universe = 0;
};
bool ParseE131Source(const uint8_t* bytes, size_t size, dxE131Source* source);
// The same for per-address priorities (start code 0xDD), with the priority
// of each slot; slots past the packet's end are 0.
bool ParseE131Priorities(const uint8_t* bytes, size_t size, dxE131Source* source,
                         std::array<uint8_t, 512>* priorities);

// The universe discovery packet: page 0 of 0, listing `universes`.
std::vector<uint8_t> BuildE131Discovery(const dxCid& cid, const std::string& sourceName,
                                        const std::vector<uint16_t>& universes);
bool ParseE131Discovery(const uint8_t* bytes, size_t size, dxCid* cid, std::string* sourceName,
                        std::vector<uint16_t>* universes);

// The synchronization packet (E1.31-2018 6.3): receivers holding data that
// names `syncAddress` show it now.
std::vector<uint8_t> BuildE131Sync(const dxCid& cid, uint8_t sequence, uint16_t syncAddress);
bool ParseE131Sync(const uint8_t* bytes, size_t size, dxCid* cid, uint8_t* sequence,
                   uint16_t* syncAddress);
