// The sACN packets: the builders with fields the fuzzer picks must parse
// back to what was put in, and the parsers must take any bytes without harm.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "sacn/E131Packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        dxE131Data ignored;
        ParseE131Data(data, size, &ignored);
        dxCid cid;
        std::string name;
        std::vector<uint16_t> universes;
        ParseE131Discovery(data, size, &cid, &name, &universes);
        // A data packet that parses whole tells the same source.
        dxE131Source source;
        if (ParseE131Data(data, size, &ignored) &&
            (!ParseE131Source(data, size, &source) || source.cid != ignored.cid ||
             source.priority != ignored.priority || source.universe != ignored.universe)) {
            abort();
        }
    }
    FuzzedDataProvider in(data, size);
    dxE131Data d;
    for (uint8_t& b : d.cid) b = in.ConsumeIntegral<uint8_t>();
    d.priority = in.ConsumeIntegral<uint8_t>();
    d.sequence = in.ConsumeIntegral<uint8_t>();
    d.options = in.ConsumeIntegral<uint8_t>();
    d.universe = in.ConsumeIntegral<uint16_t>();
    d.sourceName = in.ConsumeRandomLengthString(100);
    const std::vector<uint8_t> slots = in.ConsumeBytes<uint8_t>(512);
    std::copy(slots.begin(), slots.end(), d.slots.begin());

    const std::vector<uint8_t> packet = BuildE131Data(d);
    if (packet.size() != e131::kDataPacketSize) abort();
    dxE131Data back;
    if (!ParseE131Data(packet.data(), packet.size(), &back)) abort();
    // The name comes back as sent: cut to 63 bytes, and to its first zero.
    const std::string sent = e131::FitSourceName(d.sourceName);
    if (back.sourceName != sent.substr(0, sent.find('\0'))) abort();
    dxE131Source source;
    if (!ParseE131Source(packet.data(), packet.size(), &source) || source.options != d.options)
        abort();
    if (back.cid != d.cid || back.priority != d.priority || back.sequence != d.sequence ||
        back.options != d.options || back.universe != d.universe || back.slots != d.slots) {
        abort();
    }

    std::vector<uint16_t> universes;
    while (in.remaining_bytes() >= 2 && universes.size() < 512) {
        universes.push_back(in.ConsumeIntegral<uint16_t>());
    }
    const std::vector<uint8_t> discovery = BuildE131Discovery(d.cid, d.sourceName, universes);
    dxCid cid;
    std::string name;
    std::vector<uint16_t> listed;
    if (!ParseE131Discovery(discovery.data(), discovery.size(), &cid, &name, &listed)) abort();
    if (cid != d.cid || listed != universes) abort();
    return 0;
}
