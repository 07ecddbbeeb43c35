// The sACN packets: the builders with fields the fuzzer picks must parse
// back to what was put in, and the parsers must take any bytes without harm.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "sacn/E131Packet.h"

// Uses the input twice: first as a packet from the network, handed to the parsers, then from its
// first byte again as the fields for the builders.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        dxE131Data ignored;
        ParseE131Data(data, size, &ignored);
        dxCid cid;
        std::string name;
        std::vector<uint16_t> universes;
        ParseE131Discovery(data, size, &cid, &name, &universes);
        uint8_t sequence = 0;
        uint16_t syncAddress = 0;
        if (ParseE131Sync(data, size, &cid, &sequence, &syncAddress) &&
            (size != e131::kSyncPacketSize || syncAddress < e131::kMinUniverse ||
             syncAddress > e131::kMaxUniverse)) {
            abort();
        }
        // A data packet that parses whole tells the same source.
        dxE131Source source;
        // The reverse is not checked: ParseE131Source may take a packet that ParseE131Data
        // refuses.
        if (ParseE131Data(data, size, &ignored) &&
            (!ParseE131Source(data, size, &source) || source.cid != ignored.cid ||
             source.priority != ignored.priority || source.universe != ignored.universe ||
             source.sourceName != ignored.sourceName)) {
            abort();
        }
        // Per-address priorities: never levels, and no slot past the packet
        // claimed.
        std::array<uint8_t, 512> priorities;
        if (ParseE131Priorities(data, size, &source, &priorities)) {
            // The two parsers must exclude each other, or priorities would pass for a source of
            // levels.
            if (ParseE131Source(data, size, &source)) abort();
            // Slots start at byte 126, so size - 126 is the first slot the packet does not carry:
            // 130 bytes hold slots 0 to 3, and 4 to 511 must be 0.
            for (size_t slot = size - 126; slot < priorities.size(); ++slot) {
                if (priorities[slot] != 0) abort();
            }
        }
    }
    FuzzedDataProvider in(data, size);
    dxE131Data d;
    for (uint8_t& b : d.cid) b = in.ConsumeIntegral<uint8_t>();
    // No range is kept: a data packet must build and parse for any value here, universe 0
    // included.
    d.priority = in.ConsumeIntegral<uint8_t>();
    d.sequence = in.ConsumeIntegral<uint8_t>();
    d.options = in.ConsumeIntegral<uint8_t>();
    d.universe = in.ConsumeIntegral<uint16_t>();
    d.syncAddress = in.ConsumeIntegral<uint16_t>();
    d.sourceName = in.ConsumeRandomLengthString(100);
    // Gives fewer than 512 bytes when the input runs short; the remaining slots keep their initial
    // value.
    const std::vector<uint8_t> slots = in.ConsumeBytes<uint8_t>(512);
    std::copy(slots.begin(), slots.end(), d.slots.begin());

    const std::vector<uint8_t> packet = BuildE131Data(d);
    if (packet.size() != e131::kDataPacketSize) abort();
    dxE131Data back;
    if (!ParseE131Data(packet.data(), packet.size(), &back)) abort();
    // The name comes back as sent: cut to 63 bytes, and to its first zero.
    const std::string sent = e131::FitSourceName(d.sourceName);
    // Without a zero, find gives npos and substr keeps the whole name; "ab\0c" comes back as "ab".
    if (back.sourceName != sent.substr(0, sent.find('\0'))) abort();
    dxE131Source source;
    if (!ParseE131Source(packet.data(), packet.size(), &source) || source.options != d.options)
        abort();
    if (back.cid != d.cid || back.priority != d.priority || back.sequence != d.sequence ||
        back.options != d.options || back.universe != d.universe || back.slots != d.slots ||
        back.syncAddress != d.syncAddress) {
        abort();
    }
    // The sync packet of the same source comes back as sent.
    const std::vector<uint8_t> sync = BuildE131Sync(d.cid, d.sequence, d.syncAddress);
    dxCid syncCid;
    uint8_t syncSequence = 0;
    uint16_t syncAddress = 0;
    const bool syncParses =
        ParseE131Sync(sync.data(), sync.size(), &syncCid, &syncSequence, &syncAddress);
    const bool syncUniverse =
        d.syncAddress >= e131::kMinUniverse && d.syncAddress <= e131::kMaxUniverse;
    // The builder is given any address and the parser must refuse those outside the range, so both
    // outcomes are checked: an address below kMinUniverse still builds, but must not parse.
    if (syncParses != syncUniverse) abort();
    if (syncParses &&
        (syncCid != d.cid || syncSequence != d.sequence || syncAddress != d.syncAddress))
        abort();

    std::vector<uint16_t> universes;
    // Takes whole pairs of bytes, so 5 left give 2 universes; 512 is the most put into one packet.
    while (in.remaining_bytes() >= 2 && universes.size() < 512) {
        universes.push_back(in.ConsumeIntegral<uint16_t>());
    }
    const std::vector<uint8_t> discovery = BuildE131Discovery(d.cid, d.sourceName, universes);
    dxCid cid;
    std::string name;
    std::vector<uint16_t> listed;
    if (!ParseE131Discovery(discovery.data(), discovery.size(), &cid, &name, &listed)) abort();
    // Order, repeats and zeros must survive as given; the name is read but not compared.
    if (cid != d.cid || listed != universes) abort();
    return 0;
}
