/*
 * Builds and reads sACN data, discovery and synchronization packets at fixed byte offsets. A
 * builder first makes a zeroed buffer of the final size, because each layer's length runs from its
 * own position to the end of the buffer, and then fills the layers from the root inward. A parser
 * checks the size before it reads a byte, then the root layer, then the inner flags, lengths and
 * vectors. The CID is stored as soon as the root layer fits, so a parser's outputs count only when
 * it returns true.
 */
#include "sacn/E131Packet.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t kAcnIdentifier[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
const uint32_t kVectorRootData = 0x00000004;          // VECTOR_ROOT_E131_DATA
const uint32_t kVectorRootExtended = 0x00000008;      // VECTOR_ROOT_E131_EXTENDED
const uint32_t kVectorFramingData = 0x00000002;       // VECTOR_E131_DATA_PACKET
// The same number as the data framing vector; the root vector, 4 or 8, decides which of the two is
// meant.
const uint32_t kVectorFramingDiscovery = 0x00000002;  // VECTOR_E131_EXTENDED_DISCOVERY
const uint32_t kVectorFramingSync = 0x00000001;       // VECTOR_E131_EXTENDED_SYNCHRONIZATION
const uint32_t kVectorDiscoveryList = 0x00000001;     // VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST
const uint8_t kVectorDmpSetProperty = 0x02;           // VECTOR_DMP_SET_PROPERTY
const uint8_t kDmpAddressAndDataType = 0xA1;

// Neither this nor Put32 grows the buffer: it must already reach past the last byte written.
void Put16(std::vector<uint8_t>* p, size_t at, uint16_t v) {
    (*p)[at] = static_cast<uint8_t>(v >> 8);  // network byte order throughout
    (*p)[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

void Put32(std::vector<uint8_t>* p, size_t at, uint32_t v) {
    Put16(p, at, static_cast<uint16_t>(v >> 16));
    Put16(p, at + 2, static_cast<uint16_t>(v & 0xFFFF));
}

uint16_t Get16(const uint8_t* b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// The upper half is widened before the shift; as a plain int, a value from 0x8000 up would run
// into the sign bit.
uint32_t Get32(const uint8_t* b, size_t at) {
    return (static_cast<uint32_t>(Get16(b, at)) << 16) | Get16(b, at + 2);
}

// Flags 0x7 and the length of the PDU from `at` to the end of the packet.
void PutFlagsAndLength(std::vector<uint8_t>* p, size_t at) {
    // The length takes the lower twelve bits. In a 638-byte packet, the layer at 38 is 600 (0x258)
    // bytes long, so 0x7258 is written.
    Put16(p, at, static_cast<uint16_t>(0x7000 | (p->size() - at)));
}

// The layer must end exactly where the datagram does, so both cut packets and ones with extra
// bytes are refused. The caller has checked that `at` and the byte after it exist.
bool FlagsAndLengthFit(const uint8_t* b, size_t size, size_t at) {
    const uint16_t v = Get16(b, at);
    return (v & 0xF000) == 0x7000 && (v & 0x0FFF) == size - at;
}

// Root layer, 38 bytes: preamble, post-amble, ACN identifier, flags and
// length, vector, CID.
void PutRoot(std::vector<uint8_t>* p, uint32_t vector, const dxCid& cid) {
    Put16(p, 0, 0x0010);  // Preamble Size
    Put16(p, 2, 0x0000);  // Post-amble Size
    std::memcpy(&(*p)[4], kAcnIdentifier, sizeof(kAcnIdentifier));
    // The 16 bytes before this field are not counted: a 638-byte packet gives 622 here.
    PutFlagsAndLength(p, 16);
    Put32(p, 18, vector);
    std::memcpy(&(*p)[22], cid.data(), cid.size());
}

// The size test comes first because the reads after it go up to byte 37. `cid` is written only
// once everything else in the root layer has matched.
bool RootFits(const uint8_t* b, size_t size, uint32_t vector, dxCid* cid) {
    if (size < 38 || Get16(b, 0) != 0x0010 || Get16(b, 2) != 0) return false;
    if (std::memcmp(&b[4], kAcnIdentifier, sizeof(kAcnIdentifier)) != 0) return false;
    if (!FlagsAndLengthFit(b, size, 16) || Get32(b, 18) != vector) return false;
    std::memcpy(cid->data(), &b[22], cid->size());
    return true;
}

// The fitted name has at most 63 bytes, so the 64-byte field keeps at least one zero at its end,
// provided the buffer started zeroed.
void PutSourceName(std::vector<uint8_t>* p, size_t at, const std::string& name) {
    const std::string fitted = e131::FitSourceName(name);
    std::memcpy(&(*p)[at], fitted.data(), fitted.size());  // the rest stays zero
}

// The search stops at the field's end: a name without a zero is taken as all 64 bytes instead of
// running on into the priority.
std::string GetSourceName(const uint8_t* b, size_t at) {
    const void* end = std::memchr(&b[at], 0, e131::kSourceNameSize);
    const size_t length = end != nullptr
                              ? static_cast<size_t>(static_cast<const uint8_t*>(end) - &b[at])
                              : e131::kSourceNameSize;
    return std::string(reinterpret_cast<const char*>(&b[at]), length);
}

}  // namespace

namespace e131 {

uint32_t MulticastGroup(uint16_t universe) {
    return 0xEFFF0000u | universe;
}

std::string FitSourceName(const std::string& name) {
    // 62 plain letters and a two-byte character make 64 bytes. The cut at 63 would fall on the
    // character's second byte, so the loop steps back to 62 and drops it whole. A name of 63 bytes
    // or fewer skips the loop.
    size_t length = std::min(name.size(), kSourceNameSize - 1);
    // Back off a UTF-8 sequence that the cut would split.
    while (length > 0 && length < name.size() &&
           (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80) {
        --length;
    }
    return name.substr(0, length);
}

}  // namespace e131

std::vector<uint8_t> BuildE131Data(const dxE131Data& d) {
    // 126 bytes up to and including the start code, then 512 slots. The size must be final here,
    // since the three length fields are taken from it: 622, 600 and 523.
    std::vector<uint8_t> p(e131::kDataPacketSize, 0);
    PutRoot(&p, kVectorRootData, d.cid);
    PutFlagsAndLength(&p, 38);            // framing layer
    Put32(&p, 40, kVectorFramingData);    // Vector
    PutSourceName(&p, 44, d.sourceName);  // Source Name, 64 bytes
    p[108] = d.priority;                  // Priority
    Put16(&p, 109, d.syncAddress);        // Synchronization Address (0: none)
    p[111] = d.sequence;                  // Sequence Number
    p[112] = d.options;                   // Options
    Put16(&p, 113, d.universe);           // Universe
    PutFlagsAndLength(&p, 115);           // DMP layer
    p[117] = kVectorDmpSetProperty;       // Vector
    p[118] = kDmpAddressAndDataType;      // Address Type & Data Type
    Put16(&p, 119, 0x0000);               // First Property Address
    Put16(&p, 121, 0x0001);               // Address Increment
    Put16(&p, 123, 513);                  // Property value count: start code and 512 slots
    p[125] = d.startCode;                 // START Code: levels, or 0xDD priorities
    std::memcpy(&p[126], d.slots.data(), d.slots.size());
    return p;
}

bool ParseE131Data(const uint8_t* b, size_t size, dxE131Data* d) {
    // The exact size covers every fixed offset read below, up to the last slot at byte 637.
    if (size != e131::kDataPacketSize || !RootFits(b, size, kVectorRootData, &d->cid)) {
        return false;
    }
    if (!FlagsAndLengthFit(b, size, 38) || Get32(b, 40) != kVectorFramingData) return false;
    // The start code must be 0, so a packet of per-address priorities is refused here even though
    // its layout is the same.
    if (!FlagsAndLengthFit(b, size, 115) || b[117] != kVectorDmpSetProperty ||
        b[118] != kDmpAddressAndDataType || Get16(b, 119) != 0 || Get16(b, 121) != 1 ||
        Get16(b, 123) != 513 || b[125] != 0) {
        return false;
    }
    // Apart from the CID, nothing in `d` changes until all the checks have passed.
    d->sourceName = GetSourceName(b, 44);
    d->priority = b[108];
    d->syncAddress = Get16(b, 109);
    d->startCode = b[125];
    d->sequence = b[111];
    d->options = b[112];
    d->universe = Get16(b, 113);
    std::memcpy(d->slots.data(), &b[126], d->slots.size());
    return true;
}

namespace {

// A data packet of 1 to 512 slots after `startCode`.
bool ParseSourceWith(const uint8_t* b, size_t size, uint8_t startCode, dxE131Source* source) {
    // The lower bound makes the fixed offsets readable. The upper bound keeps the slot count at
    // 512 or less, which ParseE131Priorities relies on when it copies into its array.
    if (size < 126 || size > e131::kDataPacketSize ||
        !RootFits(b, size, kVectorRootData, &source->cid)) {
        return false;
    }
    // A packet of 24 slots is 150 bytes long, and its property value count must be 25, the start
    // code included.
    const size_t slots = size - 126;  // after the start code
    if (slots < 1 || !FlagsAndLengthFit(b, size, 38) || Get32(b, 40) != kVectorFramingData) {
        return false;
    }
    if (!FlagsAndLengthFit(b, size, 115) || b[117] != kVectorDmpSetProperty ||
        b[118] != kDmpAddressAndDataType || Get16(b, 119) != 0 || Get16(b, 121) != 1 ||
        Get16(b, 123) != slots + 1 || b[125] != startCode) {
        return false;
    }
    source->sourceName = GetSourceName(b, 44);
    source->priority = b[108];
    source->options = b[112];
    source->universe = Get16(b, 113);
    return true;
}

}  // namespace

bool ParseE131Source(const uint8_t* b, size_t size, dxE131Source* source) {
    return ParseSourceWith(b, size, e131::kStartCodeLevels, source);
}

bool ParseE131Priorities(const uint8_t* b, size_t size, dxE131Source* source,
                         std::array<uint8_t, 512>* priorities) {
    if (!ParseSourceWith(b, size, e131::kStartCodePriorities, source)) return false;
    // Also clears what an earlier, longer packet may have left in the caller's array.
    priorities->fill(0);  // slots not sent are not claimed
    // The parse above has limited this length to between 1 and 512.
    std::memcpy(priorities->data(), &b[126], size - 126);
    return true;
}

std::vector<uint8_t> BuildE131Discovery(const dxCid& cid, const std::string& sourceName,
                                        const std::vector<uint16_t>& universes) {
    // Two bytes for each universe: three of them make 126 bytes. An empty list gives a packet of
    // 120 bytes, which ParseE131Discovery accepts.
    std::vector<uint8_t> p(120 + 2 * universes.size(), 0);
    PutRoot(&p, kVectorRootExtended, cid);
    PutFlagsAndLength(&p, 38);               // framing layer
    Put32(&p, 40, kVectorFramingDiscovery);  // Vector
    PutSourceName(&p, 44, sourceName);       // Source Name
    Put32(&p, 108, 0);                       // Reserved
    PutFlagsAndLength(&p, 112);              // universe discovery layer
    Put32(&p, 114, kVectorDiscoveryList);    // Vector
    p[118] = 0;                              // Page
    p[119] = 0;                              // Last Page
    for (size_t i = 0; i < universes.size(); ++i) Put16(&p, 120 + 2 * i, universes[i]);
    return p;
}

bool ParseE131Discovery(const uint8_t* b, size_t size, dxCid* cid, std::string* sourceName,
                        std::vector<uint16_t>* universes) {
    // The minimum is tested first so that the subtraction cannot wrap. An odd remainder would make
    // the last two-byte read run past the end.
    if (size < 120 || (size - 120) % 2 != 0 || !RootFits(b, size, kVectorRootExtended, cid)) {
        return false;
    }
    if (!FlagsAndLengthFit(b, size, 38) || Get32(b, 40) != kVectorFramingDiscovery ||
        !FlagsAndLengthFit(b, size, 112) || Get32(b, 114) != kVectorDiscoveryList) {
        return false;
    }
    *sourceName = GetSourceName(b, 44);
    // Emptied first, so that a reused vector holds this packet's list alone.
    universes->clear();
    for (size_t at = 120; at < size; at += 2) universes->push_back(Get16(b, at));
    return true;
}

// With no source name, the framing layer is only 11 bytes long, from 38 to 49. The sequence is
// written as given; counting it up is left to the caller.
std::vector<uint8_t> BuildE131Sync(const dxCid& cid, uint8_t sequence, uint16_t syncAddress) {
    std::vector<uint8_t> p(e131::kSyncPacketSize, 0);
    PutRoot(&p, kVectorRootExtended, cid);
    PutFlagsAndLength(&p, 38);          // framing layer
    Put32(&p, 40, kVectorFramingSync);  // Vector
    p[44] = sequence;                   // Sequence Number, of the sync packets
    Put16(&p, 45, syncAddress);         // Synchronization Address
    Put16(&p, 47, 0);                   // Reserved
    return p;
}

bool ParseE131Sync(const uint8_t* b, size_t size, dxCid* cid, uint8_t* sequence,
                   uint16_t* syncAddress) {
    if (size != e131::kSyncPacketSize || !RootFits(b, size, kVectorRootExtended, cid)) {
        return false;
    }
    // Discovery packets have the same root vector; the framing vector, 1 here and 2 there, tells
    // them apart.
    if (!FlagsAndLengthFit(b, size, 38) || Get32(b, 40) != kVectorFramingSync) return false;
    *sequence = b[44];
    *syncAddress = Get16(b, 45);
    // Address 0, which in a data packet means no synchronization, is refused, and so is anything
    // above 63999. Both outputs have been written by then.
    return *syncAddress >= e131::kMinUniverse && *syncAddress <= e131::kMaxUniverse;
}
