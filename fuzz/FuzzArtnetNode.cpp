// The Art-Net node on a scripted port, fed a sequence of datagrams from
// sources the fuzzer picks (on-link hosts, broadcast and network addresses,
// 0.0.0.0, multicast, off-link), with time passing between them. Whatever
// arrives, it must keep its promises:
//  - the node table stays within its capacity, with printable names;
//  - nothing is ever sent to an address that is not a possible node,
//    except our polls to the directed broadcasts;
//  - each poller gets at most one reply a second, all together at most 50;
//  - a backup input hears ArtDmx only from another host on our networks.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtPollPacket.h"
#include "artnet/ArtnetNode.h"
#include "bridge/NodesSink.h"

namespace {

typedef dxArtnetNode::Clock Clock;

// Built once and then shared: the node, the port's checks and the main loop judge addresses by
// this one list, so they cannot disagree about what is on-link.
const std::vector<dxIpv4Network>& Networks() {
    static const std::vector<dxIpv4Network> networks = [] {
        std::vector<dxIpv4Network> n(3);
        n[0].address = 0x0A4D0001;  // 10.77.0.1/16
        n[0].netmask = 0xFFFF0000;
        n[0].hasBroadcast = true;
        n[1].address = 0x7F000001;  // loopback
        n[1].netmask = 0xFF000000;
        n[2].address = 0xC0A80105;  // 192.168.1.5/24
        n[2].netmask = 0xFFFFFF00;
        n[2].hasBroadcast = true;
        return n;
    }();
    return networks;
}

struct Datagram {
    std::vector<uint8_t> bytes;
    dxDatagramInfo info;
};

class WatchedPort : public dxUdpSocket {
  public:
    // Takes the OpCode from bytes 8 and 9, low byte first: 00 21 is 0x2100, a poll reply. A
    // datagram of nine bytes or fewer counts as op 0 and still has to pass the address check.
    int SendTo(uint32_t address, uint16_t, const uint8_t* data, size_t size) override {
        const uint16_t op = size > 9 ? static_cast<uint16_t>(data[8] | (data[9] << 8)) : 0;
        if (op == 0x2000) {
            const std::vector<uint32_t> targets = PollTargets(Networks());
            if (std::find(targets.begin(), targets.end(), address) == targets.end()) abort();
            return 0;
        }
        if (!IsPossibleNodeAddress(address, Networks())) abort();
        if (op == 0x2100) CountReply(address);
        return 0;
    }
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info) override {
        if (waiting.empty()) return false;
        const Datagram& d = waiting.front();
        *size = std::min(capacity, d.bytes.size());
        std::copy(d.bytes.begin(), d.bytes.begin() + *size, buffer);
        *info = d.info;
        // Last, because d refers to the front element and its info is copied just above.
        waiting.pop_front();
        return true;
    }
    uint32_t LocalAddressFor(uint32_t) override { return 0x0A4D0001; }

    std::deque<Datagram> waiting;
    // Moved on by the main loop before each Service call, which gets the same value, so the reply
    // count and the node go by one time.
    Clock::time_point now;

  private:
    void CountReply(uint32_t poller) {
        // Drops replies a full second old. Time never runs backwards here, so the oldest are in
        // front and what remains is the last second: replies to one poller at 0 and 999 ms abort,
        // at 0 and 1000 ms they pass.
        while (!m_replies.empty() && now - m_replies.front().second >= std::chrono::seconds(1)) {
            m_replies.pop_front();
        }
        for (const auto& r : m_replies) {
            if (r.first == poller) abort();  // a second reply within a second
        }
        m_replies.emplace_back(poller, now);
        if (m_replies.size() > 50) abort();
    }

    std::deque<std::pair<uint32_t, Clock::time_point>> m_replies;
};

uint32_t PickAddress(FuzzedDataProvider& in) {
    static const uint32_t special[] = {
        0x00000000, 0x00000001, 0x0A4D0000, 0x0A4DFFFF, 0xFFFFFFFF, 0xE0000001, 0xEFFFFFFF,
        0xF0000001, 0x7F000000, 0x7FFFFFFF, 0xC0A80100, 0xC0A801FF, 0xC0000207, 0x0A4E0001,
    };
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return special[in.ConsumeIntegralInRange<size_t>(
                0, sizeof(special) / sizeof(special[0]) - 1)];
        case 1:  // somewhere in 10.77.0.0/16
            return 0x0A4D0000 | in.ConsumeIntegral<uint16_t>();
        case 2:  // a few hosts, so that the same sources come back
            return 0x0A4D0100 | in.ConsumeIntegralInRange<uint32_t>(0, 7);
        default:
            return in.ConsumeIntegral<uint32_t>();
    }
}

std::vector<uint8_t> PickPayload(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 3: {
            std::vector<unsigned char> levels(in.ConsumeIntegralInRange<size_t>(0, 512));
            ArtDmxPacket p;
            // Half the time this is the address the node starts with, so that its backup input
            // often has ArtDmx to hear; otherwise it may be any 16 bits.
            const uint16_t to = in.ConsumeBool() ? 0x05 : in.ConsumeIntegral<uint16_t>();
            if (!BuildArtDmxPacket(to, levels.data(), static_cast<int>(levels.size()), 0, &p))
                return {};
            std::vector<uint8_t> bytes(p.bytes, p.bytes + p.size);
            // Cuts the packet anywhere, down to nothing, to send truncated headers and data.
            bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size()));
            return bytes;
        }
        case 0: {
            std::vector<uint8_t> poll = BuildArtPoll();
            poll[12] = in.ConsumeIntegral<uint8_t>();  // flags
            return poll;
        }
        case 1: {
            ArtPollReply r;
            // Up to 20 characters, more than the 17 the main loop lets a table entry hold.
            r.shortName = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 20));
            r.numPorts = in.ConsumeIntegralInRange<uint16_t>(0, 5);
            r.portTypes[0] = in.ConsumeBool() ? 0x80 : in.ConsumeIntegral<uint8_t>();
            r.subSwitch = in.ConsumeBool() ? 0x0 : in.ConsumeIntegral<uint8_t>();
            r.swOut[0] = in.ConsumeBool() ? 0x5 : in.ConsumeIntegral<uint8_t>();
            std::vector<uint8_t> bytes = BuildArtPollReply(r);
            // Keeps at least 190 bytes. ConsumeIntegralInRange aborts when its minimum exceeds its
            // maximum, so a built reply must never be shorter than that.
            bytes.resize(in.ConsumeIntegralInRange<size_t>(190, bytes.size()));
            return bytes;
        }
        default:
            return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 600));
    }
}

}  // namespace

// Each round changes the node, sends a frame or queues a burst, then moves the clock, services the
// node and checks it; the port checks what is sent as it happens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    WatchedPort port;
    // An hour past the epoch, so no time given to Service equals a default time_point.
    port.now = Clock::time_point() + std::chrono::hours(1);
    dxArtnetNode node(
        port, [] { return Networks(); }, "fuzz", 7);
    node.SetPortAddress(0x05);
    dxNodesSink sink(port, node);
    DmxFrame frame = {};
    bool trusted = false;  // a datagram of the last burst came from a host we trust

    while (in.remaining_bytes() > 0) {
        // Seven of the ten values queue datagrams; the three others change the node's state or
        // send a frame.
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                node.SetReceivingDmx(in.ConsumeBool());
                node.SetBackup(0, in.ConsumeBool());
                node.SetStandingBy(0, in.ConsumeBool());
                break;
            case 1:
                node.SetPortAddress(in.ConsumeBool() ? 0x05 : in.ConsumeIntegral<uint8_t>());
                break;
            case 2:
                sink.SendFrame(0x05, frame);
                break;
            default: {
                const int burst = in.ConsumeIntegralInRange<int>(1, 64);
                trusted = false;
                for (int i = 0; i < burst && in.remaining_bytes() > 0; ++i) {
                    Datagram d;
                    d.info.from = PickAddress(in);
                    d.info.fromPort = 6454;
                    d.info.to = in.ConsumeBool() ? 0x0A4DFFFF : PickAddress(in);
                    d.bytes = PickPayload(in);
                    // One sender that is a possible node and not ourselves marks the whole burst,
                    // whichever datagram it sent.
                    trusted |= IsPossibleNodeAddress(d.info.from, Networks()) &&
                               !IsOwnAddress(d.info.from, Networks());
                    port.waiting.push_back(d);
                }
                break;
            }
        }
        // Zero to 1500 ms falls on both sides of the one-second reply limit.
        port.now += std::chrono::milliseconds(in.ConsumeIntegralInRange<int>(0, 1500));
        Clock::time_point heardBefore{}, heardAfter{};
        const bool before = node.LastDmxHeard(0, &heardBefore);
        node.Service(port.now);
        const bool after = node.LastDmxHeard(0, &heardAfter);
        // A first or changed time means ArtDmx was taken in this round, which needs a trusted
        // sender in the last burst.
        if (after && (!before || heardAfter != heardBefore) && !trusted) abort();
        if (node.Nodes().size() > dxNodeTable::kCapacity) abort();
        for (const dxKnownNode& n : node.Nodes()) {
            if (n.shortName.size() > 17) abort();
            for (char c : n.shortName) {
                // Where char is signed, bytes from 0x80 up are negative and fail the first test;
                // where it is unsigned, they fail the second.
                if (c < 0x20 || c > 0x7E) abort();
            }
        }
    }
    return 0;
}
