// The Art-Net parsers, on anything that may arrive at port 6454: nothing may
// crash, and a reply that parses builds back into one that parses the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtPollPacket.h"
#include "artnet/ArtSyncPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArtPoll poll;
    ParseArtPoll(data, size, &poll);
    uint16_t portAddress = 0;
    if (ParseArtDmxPortAddress(data, size, &portAddress) && portAddress > 0x7FFF) abort();

    // An ArtSync is 14 bytes of ArtSync's OpCode at the least.
    if (artsync::Parse(data, size) && (size < artsync::kSize || data[8] != 0x00 || data[9] != 0x52))
        abort();

    ArtPollReply reply;
    if (ParseArtPollReply(data, size, &reply) != ArtnetParse::Ok) return 0;
    if (reply.OutputPortAddresses().size() > 4) abort();
    const std::vector<uint8_t> built = BuildArtPollReply(reply);
    ArtPollReply again;
    if (ParseArtPollReply(built.data(), built.size(), &again) != ArtnetParse::Ok) abort();
    if (BuildArtPollReply(again) != built) abort();
    return 0;
}
