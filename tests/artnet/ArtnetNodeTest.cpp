// The Art-Net node against a scripted UDP port: what it answers, whom it
// polls, which nodes it keeps, and what it sends them; and what it refuses
// when the network is hostile.

#include <gtest/gtest.h>

#include <deque>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtPollPacket.h"
#include "artnet/ArtnetNode.h"
#include "bridge/NodesSink.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef dxArtnetNode::Clock Clock;
using std::chrono::milliseconds;

const uint32_t kOurAddress = 0x0A000001;  // 10.0.0.1/24
const uint32_t kLanBroadcast = 0x0A0000FF;

// Replaces the network: a test queues datagrams in arrivals, calls the node's Service, then looks
// at what SendTo collected in sent. No call blocks, and nothing moves until the test calls the
// node.
class ScriptedPort : public dxUdpSocket {
  public:
    struct Sent {
        uint32_t address;
        uint16_t port;
        Bytes bytes;
    };
    struct Arrival {
        Bytes bytes;
        uint32_t from;
        // By default a datagram counts as unicast to us; tests of broadcast polls set this to the
        // broadcast address instead.
        uint32_t to = kOurAddress;
    };

    int SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override {
        // Copies the bytes, since the caller's buffer need not outlive the call.
        sent.push_back({address, port, Bytes(data, data + size)});
        return 0;
    }
    // Hands out the arrivals in the order they were queued, one a call, and returns false once
    // none is left. A datagram longer than the buffer is cut to its capacity, so the 2000-byte
    // junk below cannot overrun it.
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, dxDatagramInfo* info) override {
        if (arrivals.empty()) return false;
        // Taken by value: pop_front destroys the element that front refers to.
        const Arrival a = arrivals.front();
        arrivals.pop_front();
        *size = std::min(capacity, a.bytes.size());
        std::copy(a.bytes.begin(), a.bytes.begin() + *size, buffer);
        info->from = a.from;
        info->fromPort = 6454;
        info->to = a.to;
        return true;
    }
    uint32_t LocalAddressFor(uint32_t peer) override { return (peer & 0xFFFFFF00) | 0x01; }

    // Removes and returns the sent datagrams with this OpCode and leaves the others in order, so a
    // second call shows only what was sent since. The OpCode is read low byte first from bytes 8
    // and 9: 0x00, 0x21 is 0x2100. Datagrams too short to have one stay in sent.
    std::vector<Sent> Take(uint16_t opCode) {
        std::vector<Sent> matching, rest;
        for (const Sent& s : sent) {
            const bool match = s.bytes.size() > 9 && (s.bytes[8] | (s.bytes[9] << 8)) == opCode;
            (match ? matching : rest).push_back(s);
        }
        sent = rest;
        return matching;
    }

    std::vector<Sent> sent;
    std::deque<Arrival> arrivals;
};

// The reply of a node with one port. Port-Address 0x12 is split into Sub-Net 1 and universe 2,
// with Net left at its default; type 0x80 makes the port an output, and 0x40 makes it an input,
// which takes no data from us.
Bytes NodeReply(uint8_t portAddress, const std::string& name, uint8_t type = 0x80) {
    ArtPollReply r;
    r.shortName = name;
    r.numPorts = 1;
    r.portTypes[0] = type;
    r.subSwitch = portAddress >> 4;
    r.swOut[0] = portAddress & 0x0F;
    return BuildArtPollReply(r);
}

Bytes PollWithFlags(uint8_t flags) {
    Bytes poll = BuildArtPoll();
    // Byte 12 is Flags, after the ID, the OpCode and the two version bytes.
    poll[12] = flags;
    return poll;
}

ArtPollReply Parsed(const ScriptedPort::Sent& sent) {
    ArtPollReply r;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function that
    // returns a reply cannot do.
    EXPECT_EQ(ArtnetParse::Ok, ParseArtPollReply(sent.bytes.data(), sent.bytes.size(), &r));
    return r;
}

// Each test runs a node of its own on the scripted port. Time passes only through the value given
// to Service, so waits of seconds are tested without sleeping.
class ArtnetNodeTest : public testing::Test {
  protected:
    ArtnetNodeTest() {
        m_node.SetPortAddress(0x12);
        m_node.SetEventFunction([this](const dxArtnetNode::Event& e) { m_events.push_back(e); });
    }

    // Order matters here: the node uses m_port and, through the lambda, m_networks, so both are
    // built before it and destroyed after it. The lambda returns the list as it stands at each
    // call, so a test can change the networks while the node runs.
    std::vector<dxIpv4Network> m_networks = {dxIpv4Network{kOurAddress, 0xFFFFFF00, true},
                                             dxIpv4Network{0x7F000001, 0xFF000000, false}};
    ScriptedPort m_port;
    dxArtnetNode m_node{m_port, [this] { return m_networks; }, "Veldrin Interface on test-host",
                        1234};
    std::vector<dxArtnetNode::Event> m_events;
    Clock::time_point m_now = Clock::now();
};

TEST_F(ArtnetNodeTest,
       PollsEachDirectedBroadcastAtOnceThenEveryThreeSecondsWithTheNetworksOfTheMoment) {
    m_node.Service(m_now);
    auto polls = m_port.Take(0x2000);
    ASSERT_EQ(1u, polls.size());  // not also 255.255.255.255: every node would answer twice
    EXPECT_EQ(kLanBroadcast, polls[0].address);
    EXPECT_EQ(6454, polls[0].port);
    EXPECT_EQ(BuildArtPoll(), polls[0].bytes);

    // One millisecond short of the three seconds.
    m_node.Service(m_now + milliseconds(2999));
    EXPECT_TRUE(m_port.Take(0x2000).empty());

    // An interface that came up after start is polled from the next poll on.
    m_networks.push_back(dxIpv4Network{0xC0A80105, 0xFFFF0000, true});  // 192.168.1.5/16
    m_node.Service(m_now + milliseconds(3000));
    polls = m_port.Take(0x2000);
    ASSERT_EQ(2u, polls.size());
    EXPECT_EQ(kLanBroadcast, polls[0].address);
    EXPECT_EQ(0xC0A8FFFFu, polls[1].address);

    // With loopback alone there is no directed broadcast: the limited one.
    m_networks = {dxIpv4Network{0x7F000001, 0xFF000000, false}};
    m_node.Service(m_now + milliseconds(6000));
    polls = m_port.Take(0x2000);
    ASSERT_EQ(1u, polls.size());
    EXPECT_EQ(0xFFFFFFFFu, polls[0].address);
}

TEST_F(ArtnetNodeTest, AnswersAUnicastPollAtOnceWithItsInputPort) {
    m_node.SetReceivingDmx(true);
    // Two pollers in one Service call: both are answered within it, because a unicast poll needs
    // no delay and the limit of one reply a second counts for each poller separately.
    m_port.arrivals.push_back({PollWithFlags(0), 0x0A000007});
    m_port.arrivals.push_back({PollWithFlags(0), 0x0A000008});
    m_node.Service(m_now);
    const auto replies = m_port.Take(0x2100);
    ASSERT_EQ(2u, replies.size());
    EXPECT_EQ(0x0A000007u, replies[0].address);
    EXPECT_EQ(0x0A000008u, replies[1].address);
    EXPECT_EQ(6454, replies[0].port);

    const ArtPollReply r = Parsed(replies[0]);
    EXPECT_EQ(0x0A000001u, r.ipAddress);  // our address on the way to the poller
    EXPECT_EQ(6454, r.port);
    EXPECT_EQ("Veldrin Interface", r.shortName);
    EXPECT_EQ("Veldrin Interface on test-host", r.longName);
    EXPECT_EQ(1, r.numPorts);
    EXPECT_EQ(0x40, r.portTypes[0]);  // one DMX512 input
    EXPECT_EQ(0x80, r.goodInput[0]);  // data received
    EXPECT_EQ(0, r.netSwitch);
    // Port-Address 0x12 comes apart as Sub-Net 1 and universe 2; the universe stands in swIn
    // because the port is an input.
    EXPECT_EQ(0x1, r.subSwitch);
    EXPECT_EQ(0x2, r.swIn[0]);
    EXPECT_EQ("#0001 [0001] Interface connected, DMX coming in", r.nodeReport);

    m_node.SetReceivingDmx(false);
    m_port.arrivals.push_back({PollWithFlags(0), 0x0A000007});
    // A full second after the first reply to this poller; any sooner and the limit of one a second
    // would hold the answer back.
    m_node.Service(m_now + milliseconds(1000));
    const auto next = m_port.Take(0x2100);
    ASSERT_EQ(1u, next.size());
    const ArtPollReply again = Parsed(next[0]);
    EXPECT_EQ(0, again.goodInput[0]);
    // The number in brackets counts the replies sent: the two above were 0001 and 0002, so this
    // one is 0003. The text after it follows the state given to SetReceivingDmx.
    EXPECT_EQ("#0001 [0003] Interface NOT connected", again.nodeReport);
}

TEST_F(ArtnetNodeTest, AnswersABroadcastPollAfterARandomDelayOfUpToASecond) {
    // An unknown destination is handled like a broadcast, so the reply is allowed the same delay.
    for (uint32_t to : {kLanBroadcast, 0xFFFFFFFFu, 0u /* the system did not say */}) {
        SCOPED_TRACE(to);
        m_port.arrivals.push_back({BuildArtPoll(), 0x0A000007, to});
        Clock::time_point now = m_now;
        m_node.Service(now);
        int waitedMs = 0;
        // Advances the time in steps of 5 ms until a reply shows up, so waitedMs is the delay
        // rounded up to the next step.
        while (m_port.Take(0x2100).empty()) {
            ASSERT_LE(waitedMs, 1000) << "no reply within a second";
            waitedMs += 5;
            m_node.Service(now + milliseconds(waitedMs));
        }
        // The same poller asks again in the next round; two seconds on, its limit of one reply a
        // second no longer applies.
        m_now += milliseconds(2000);
        // The delays differ from poll to poll; the fixed seed makes these runs repeatable.
        RecordProperty("delay_ms_" + std::to_string(to), waitedMs);
    }
}

TEST_F(ArtnetNodeTest, RepliesKeepToOneAPollerASecondAndFiftyASecondInAll) {
    // One source polls a hundred times within a second: one reply.
    for (int i = 0; i < 100; ++i) {
        m_port.arrivals.push_back({BuildArtPoll(), 0x0A000007});
        m_node.Service(m_now + milliseconds(i * 9));
    }
    EXPECT_EQ(1u, m_port.Take(0x2100).size());
    m_port.arrivals.push_back({BuildArtPoll(), 0x0A000007});
    m_node.Service(m_now + milliseconds(1000));
    EXPECT_EQ(1u, m_port.Take(0x2100).size());

    // 200 sources poll within the next second: 50 replies, all to distinct pollers.
    const Clock::time_point later = m_now + milliseconds(2000);
    for (uint32_t i = 0; i < 200; ++i) {
        m_port.arrivals.push_back({BuildArtPoll(), 0x0A000010 + i});
        m_node.Service(later + milliseconds(i * 4));
    }
    const auto replies = m_port.Take(0x2100);
    EXPECT_EQ(50u, replies.size());
    // 99 of the first 100 polls and 150 of these 200 got no reply; the poll at 1000 ms was
    // answered and does not count.
    EXPECT_EQ(99u + 150u, m_node.RepliesDropped());
    // A second later the budget is there again.
    m_port.arrivals.push_back({BuildArtPoll(), 0x0A0000F0});
    m_node.Service(later + milliseconds(1800));
    EXPECT_EQ(1u, m_port.Take(0x2100).size());
}

TEST_F(ArtnetNodeTest, NodesAndPollersAreTakenOnlyFromAddressesAHostOnOurNetworksCanHave) {
    const struct {
        uint32_t source;
        bool taken;
        const char* what;
    } sources[] = {
        {0x0A000007, true, "a host on the LAN"},
        {0x7F000002, true, "loopback"},
        {0x00000000, false, "0.0.0.0"},
        {0x00000005, false, "0.0.0.5"},
        {0x0A000000, false, "the LAN's network address"},
        {0x0A0000FF, false, "the LAN's broadcast address"},
        {0xFFFFFFFF, false, "limited broadcast"},
        {0xE0000001, false, "multicast 224.0.0.1"},
        {0xF0000001, false, "class E 240.0.0.1"},
        {0xC0000207, false, "off-link 192.0.2.7"},
        {0x0A000107, false, "off-link 10.0.1.7"},
        {0x7FFFFFFF, false, "loopback's broadcast"},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.what);
        m_port.sent.clear();
        // The poll tests whether the source gets an answer, and the reply tests whether it enters
        // the node table; both must come out the same.
        m_port.arrivals.push_back({BuildArtPoll(), s.source});
        m_port.arrivals.push_back({NodeReply(0x12, "node"), s.source});
        m_now += milliseconds(1000);  // a fresh allowance for each
        m_node.Service(m_now);
        const auto replies = m_port.Take(0x2100);
        // Nodes from earlier rounds may still be in the table, so look for this source rather than
        // at the size.
        const bool known =
            std::any_of(m_node.Nodes().begin(), m_node.Nodes().end(),
                        [&](const dxArtnetNode::Node& n) { return n.address == s.source; });
        EXPECT_EQ(s.taken, replies.size() == 1u);
        EXPECT_EQ(s.taken, known);
    }
    // Ten of the twelve sources are refused, with two datagrams each.
    EXPECT_EQ(20u, m_node.SourcesRefused());  // the poll and the reply of each refused
}

TEST_F(ArtnetNodeTest, KeepsTheNodesThatWantOurPortAddressAndForgetsSilentOnes) {
    // Only an output on our Port-Address counts: the second reply is for 0x13, and the third has
    // 0x12 on an input port. The fifth comes from the address of the first, so it updates that
    // entry and adds none.
    m_port.arrivals.push_back({NodeReply(0x12, "wants us"), 0x0A000002});
    m_port.arrivals.push_back({NodeReply(0x13, "another universe"), 0x0A000003});
    m_port.arrivals.push_back({NodeReply(0x12, "input only", 0x40), 0x0A000004});
    m_port.arrivals.push_back({NodeReply(0x12, "wants us too"), 0x0A000005});
    m_port.arrivals.push_back({NodeReply(0x12, "wants us, again"), 0x0A000002});
    m_node.Service(m_now);
    ASSERT_EQ(2u, m_node.Nodes().size());
    EXPECT_EQ(0x0A000002u, m_node.Nodes()[0].address);
    EXPECT_EQ("wants us, again", m_node.Nodes()[0].shortName);
    EXPECT_EQ(0x0A000005u, m_node.Nodes()[1].address);
    ASSERT_EQ(2u, m_events.size());  // found, once each
    EXPECT_EQ(dxArtnetNode::Event::Kind::Found, m_events[0].kind);
    // The event keeps the name the node had when it was found, while the table above already shows
    // the newer one.
    EXPECT_EQ("wants us", m_events[0].node.shortName);
    EXPECT_EQ(0x0A000005u, m_events[1].node.address);

    // The frame goes unicast to each of them.
    dxNodesSink sink(m_port, m_node);
    DmxFrame frame = {};
    // A slot in the second half of the frame, so that the check covers more than the first 256
    // slots.
    frame[256] = 77;
    m_port.sent.clear();
    sink.SendFrame(0x12, frame);
    const auto dmx = m_port.Take(0x5000);
    ASSERT_EQ(2u, dmx.size());
    EXPECT_EQ(0x0A000002u, dmx[0].address);
    EXPECT_EQ(0x0A000005u, dmx[1].address);
    EXPECT_EQ(530u, dmx[0].bytes.size());
    // The slots follow the 18-byte header, so slot 256 is at byte 274.
    EXPECT_EQ(77, dmx[0].bytes[18 + 256]);

    // One keeps answering, the other stops: after 10 s it is forgotten.
    m_events.clear();
    m_port.arrivals.push_back({NodeReply(0x12, "wants us"), 0x0A000002});
    // This reply restarts the first node's 10 seconds at 6 s. At 11.001 s it has been silent for
    // about 5 s, and the other node for more than 11 s.
    m_node.Service(m_now + std::chrono::seconds(6));
    m_node.Service(m_now + milliseconds(11001));
    ASSERT_EQ(1u, m_node.Nodes().size());
    EXPECT_EQ(0x0A000002u, m_node.Nodes()[0].address);
    ASSERT_EQ(1u, m_events.size());
    EXPECT_EQ(dxArtnetNode::Event::Kind::Lost, m_events[0].kind);
    EXPECT_EQ(0x0A000005u, m_events[0].node.address);
    // Counted after the removal.
    EXPECT_EQ(1u, m_events[0].nodesLeft);

    // A new port address: the old table no longer applies.
    m_node.SetPortAddress(0x13);
    // Emptied by SetPortAddress itself, with no Service call in between. Until nodes answer for
    // 0x13 the sink has no one to send to, and it does not fall back to broadcast.
    EXPECT_TRUE(m_node.Nodes().empty());
    EXPECT_EQ(0u, m_events.back().nodesLeft);
    m_port.sent.clear();
    sink.SendFrame(0x13, frame);
    EXPECT_TRUE(m_port.sent.empty());
}

TEST_F(ArtnetNodeTest, TheTableStopsAtItsCapacityAndFloodsOfRepliesCostNoMoreThanThat) {
    const uint32_t wide = 0x0A010001;  // 10.1.0.1/16: room for many forged sources
    m_networks.push_back(dxIpv4Network{wide, 0xFFFF0000, true});
    m_node.Service(m_now);  // reads the networks with its first poll
    const size_t forged = dxNodeTable::kCapacity + 100;
    for (uint32_t i = 0; i < forged; ++i) {
        m_port.arrivals.push_back({NodeReply(0x12, "forged"), wide + 1 + i});
    }
    // The counts below need all of these replies read in this one call, so kMaxDatagramsPerService
    // must not be less than kCapacity + 100.
    m_node.Service(m_now);
    EXPECT_EQ(dxNodeTable::kCapacity, m_node.Nodes().size());
    EXPECT_TRUE(std::is_sorted(
        m_node.Nodes().begin(), m_node.Nodes().end(),
        [](const dxKnownNode& a, const dxKnownNode& b) { return a.address < b.address; }));
    size_t turnedAway = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& e : m_events) turnedAway += e.kind == dxArtnetNode::Event::Kind::TurnedAway;
    EXPECT_EQ(100u, turnedAway);

    dxNodesSink sink(m_port, m_node);
    m_port.sent.clear();
    sink.SendFrame(0x12, DmxFrame{});
    EXPECT_EQ(dxNodeTable::kCapacity, m_port.Take(0x5000).size());

    // Once the forgeries fall silent, a real node gets its place.
    m_node.Service(m_now + milliseconds(10500));
    EXPECT_TRUE(m_node.Nodes().empty());
    m_port.arrivals.push_back({NodeReply(0x12, "real"), 0x0A000002});
    m_node.Service(m_now + milliseconds(10600));
    ASSERT_EQ(1u, m_node.Nodes().size());
}

TEST_F(ArtnetNodeTest, NodeNamesAreKeptAsPrintableTextOfAtMostSeventeenCharacters) {
    // Each byte that is not printable ASCII becomes one question mark: the newline, the escape and
    // bell characters, and both bytes of the UTF-8 letter at the end of the third name. A name of
    // 17 characters passes uncut.
    const struct {
        std::string sent;
        std::string kept;
    } names[] = {
        {"x\nFAKE line", "x?FAKE line"},
        {"\x1b[2J\x1b]0;t\x07", "?[2J?]0;t?"},
        {"caf\xc3\xa9", "caf??"},
        {std::string(17, 'n'), std::string(17, 'n')},
    };
    uint32_t source = 0x0A000020;
    for (const auto& n : names) {
        // A new address for each name makes each a newly found node, so the last event is the one
        // that carries this name.
        m_port.arrivals.push_back({NodeReply(0x12, n.sent), ++source});
        m_node.Service(m_now);
        ASSERT_FALSE(m_events.empty());
        EXPECT_EQ(n.kept, m_events.back().node.shortName);
    }
    // 18 bytes with no terminating zero: cut to 17.
    Bytes overlong = NodeReply(0x12, "");
    // Written into the packet directly, because BuildArtPollReply ends the field with a zero.
    std::fill(overlong.begin() + 26, overlong.begin() + 44, 'Z');
    m_port.arrivals.push_back({overlong, ++source});
    m_node.Service(m_now);
    EXPECT_EQ(std::string(17, 'Z'), m_events.back().node.shortName);
}

TEST_F(ArtnetNodeTest, AControllerThatAskedHearsOfChangesUnasked) {
    m_port.arrivals.push_back({PollWithFlags(0x02), 0x0A000007});  // send replies on change
    m_port.arrivals.push_back({PollWithFlags(0x00), 0x0A000008});
    m_node.Service(m_now);
    EXPECT_EQ(2u, m_port.Take(0x2100).size());

    // DMX starts coming in 300 ms later: the subscriber hears of it, but
    // not before its one reply a second allows.
    m_node.SetReceivingDmx(true);
    m_node.Service(m_now + milliseconds(300));
    EXPECT_TRUE(m_port.Take(0x2100).empty());
    m_node.Service(m_now + milliseconds(1000));
    const auto update = m_port.Take(0x2100);
    ASSERT_EQ(1u, update.size());
    EXPECT_EQ(0x0A000007u, update[0].address);
    EXPECT_EQ(0x80, Parsed(update[0]).goodInput[0]);

    // And of a new port address.
    m_node.SetPortAddress(0x34);
    // Again a full second after the last reply to this controller.
    m_node.Service(m_now + milliseconds(2000));
    const auto moved = m_port.Take(0x2100);
    ASSERT_EQ(1u, moved.size());
    EXPECT_EQ(0x3, Parsed(moved[0]).subSwitch);

    // A subscriber that stops polling is no longer told.
    m_node.SetReceivingDmx(false);
    // The subscription was still good at 2 s, but its only poll is 12 s old by now, so this change
    // is told to no one.
    m_node.Service(m_now + milliseconds(12000));
    EXPECT_TRUE(m_port.Take(0x2100).empty());
}

TEST_F(ArtnetNodeTest, JunkIsReadAndIgnoredAndAFloodWaitsForTheNextService) {
    const Bytes poll = BuildArtPoll();
    const Bytes reply = NodeReply(0x12, "x");
    // The truncated poll and reply are each one byte short of the least their parsers accept, 12
    // and 198 bytes.
    const std::vector<Bytes> junk = {
        {},
        Bytes(3, 'A'),
        Bytes(2000, 0xFF),
        Bytes(poll.begin(), poll.begin() + 11),     // truncated poll
        Bytes(reply.begin(), reply.begin() + 197),  // truncated reply
    };
    for (const Bytes& j : junk) m_port.arrivals.push_back({j, 0x0A000009});
    Bytes oldPoll = BuildArtPoll();
    oldPoll[11] = 13;  // protocol version 13
    m_port.arrivals.push_back({oldPoll, 0x0A000009});
    m_node.Service(m_now);
    // Five pieces of junk and the old poll: a datagram counts as handled even when it is ignored.
    EXPECT_EQ(6u, m_node.DatagramsHandled());
    EXPECT_TRUE(m_port.Take(0x2100).empty());
    EXPECT_TRUE(m_node.Nodes().empty());

    // Ten more than one Service call reads. The rest stay queued in the port, so a flood cannot
    // keep a single call busy without end.
    for (int i = 0; i < dxArtnetNode::kMaxDatagramsPerService + 10; ++i) {
        m_port.arrivals.push_back({reply, 0x0A000009});
    }
    m_node.Service(m_now);
    EXPECT_EQ(6u + dxArtnetNode::kMaxDatagramsPerService, m_node.DatagramsHandled());
    EXPECT_EQ(10u, m_port.arrivals.size());
    // The same time as before: the rest is read on the next call, not after some delay.
    m_node.Service(m_now);
    EXPECT_TRUE(m_port.arrivals.empty());
}

}  // namespace

namespace {

// A node whose one output wants the 15-bit Port-Address `portAddress`.
Bytes NodeReplyFor(uint16_t portAddress, const std::string& name) {
    ArtPollReply r;
    r.shortName = name;
    r.numPorts = 1;
    r.portTypes[0] = 0x80;
    // Port-Address 0x315 comes apart as Net 3, Sub-Net 1 and universe 5.
    r.netSwitch = static_cast<uint8_t>(portAddress >> 8);
    r.subSwitch = (portAddress >> 4) & 0x0F;
    r.swOut[0] = portAddress & 0x0F;
    return BuildArtPollReply(r);
}

// Two inputs: one reply each to a poll, told apart by BindIndex and each
// with its own Port-Address (Net included); each input keeps the nodes that
// want its own Port-Address, and its sink sends only to those, with the Net
// in the ArtDmx header.
TEST_F(ArtnetNodeTest, SeveralInputsAnswerOneReplyEachAndKeepTheirOwnNodes) {
    m_node.SetInputCount(2);
    m_node.SetPortAddress(0, 0x012);
    m_node.SetPortAddress(1, 0x315);  // Net 3, Sub-Net 1, Universe 5
    // Inputs are numbered from 0 here, but BindIndex in the replies starts at 1, so this one
    // answers as 2.
    m_node.SetReceivingDmx(1, true);
    m_port.arrivals.push_back({PollWithFlags(0), 0x0A000007});
    m_port.arrivals.push_back({NodeReplyFor(0x012, "left"), 0x0A000010});
    m_port.arrivals.push_back({NodeReplyFor(0x315, "right"), 0x0A000011});
    // Differs from 0x315 in the Net alone, so it would land with the second input if the Net were
    // ignored.
    m_port.arrivals.push_back({NodeReplyFor(0x015, "net 0"), 0x0A000012});  // no input's
    m_node.Service(m_now);

    const auto replies = m_port.Take(0x2100);
    ASSERT_EQ(2u, replies.size());
    const ArtPollReply first = Parsed(replies[0]), second = Parsed(replies[1]);
    EXPECT_EQ(1, first.bindIndex);
    EXPECT_EQ(0, first.netSwitch);
    EXPECT_EQ(0x1, first.subSwitch);
    EXPECT_EQ(0x2, first.swIn[0]);
    EXPECT_EQ(0, first.goodInput[0]);
    EXPECT_EQ(2, second.bindIndex);
    EXPECT_EQ(3, second.netSwitch);
    EXPECT_EQ(0x1, second.subSwitch);
    EXPECT_EQ(0x5, second.swIn[0]);
    EXPECT_EQ(0x80, second.goodInput[0]);

    ASSERT_EQ(1u, m_node.Nodes(0).size());
    EXPECT_EQ(0x0A000010u, m_node.Nodes(0)[0].address);
    ASSERT_EQ(1u, m_node.Nodes(1).size());
    EXPECT_EQ(0x0A000011u, m_node.Nodes(1)[0].address);
    ASSERT_EQ(2u, m_events.size());
    EXPECT_EQ(0u, m_events[0].input);
    EXPECT_EQ(1u, m_events[1].input);

    m_port.sent.clear();
    // This sink serves input 1, so the node found for input 0 gets none of its frames.
    dxNodesSink right(m_port, m_node, 1);
    DmxFrame frame = {};
    frame[0] = 7;
    EXPECT_EQ(1, right.SendFrame(0x315, frame).sent);
    const auto dmx = m_port.Take(0x5000);
    ASSERT_EQ(1u, dmx.size());
    EXPECT_EQ(0x0A000011u, dmx[0].address);
    // The low byte of 0x315 goes into SubUni and the high byte into Net.
    EXPECT_EQ(0x15, dmx[0].bytes[14]);  // SubUni
    EXPECT_EQ(0x03, dmx[0].bytes[15]);  // Net
    EXPECT_EQ(7, dmx[0].bytes[18]);
}

}  // namespace

namespace {

// A complete ArtDmx packet with the same level in each slot, to be queued as if another host had
// sent it.
Bytes ArtDmxTo(uint16_t portAddress, int slots = 512) {
    std::vector<unsigned char> levels(static_cast<size_t>(slots), 7);
    ArtDmxPacket p;
    EXPECT_TRUE(BuildArtDmxPacket(portAddress, levels.data(), slots, 0, &p));
    return Bytes(p.bytes, p.bytes + p.size);
}

}  // namespace

// A backup input notes ArtDmx to its Port-Address from another host on our
// networks, and nothing else; its reply offers the output too and says
// whether it stands by.
TEST_F(ArtnetNodeTest, ABackupInputHearsItsPrimaryAndSaysItStandsBy) {
    m_node.SetBackup(0, true);
    m_node.SetStandingBy(0, true);
    m_node.SetReceivingDmx(true);
    m_node.Service(m_now);  // reads the networks
    Clock::time_point heard;
    // False as long as nothing has been heard, so a caller must check the result before using the
    // time.
    EXPECT_FALSE(m_node.LastDmxHeard(0, &heard));

    // The header still announces 512 slots, but only 511 follow.
    Bytes cutShort = ArtDmxTo(0x12);
    cutShort.pop_back();
    const struct {
        Bytes packet;
        uint32_t from;
        const char* what;
    } ignored[] = {
        {ArtDmxTo(0x12), kOurAddress, "our own data coming back"},
        {ArtDmxTo(0x12), 0x7F000001, "loopback"},
        {ArtDmxTo(0x12), 0xC0A80007, "a host on no network of ours"},
        {ArtDmxTo(0x12), kLanBroadcast, "the broadcast address"},
        {ArtDmxTo(0x13), 0x0A000007, "another Port-Address"},
        {ArtDmxTo(0x112), 0x0A000007, "another Net"},
        {cutShort, 0x0A000007, "cut short"},
    };
    for (const auto& i : ignored) {
        SCOPED_TRACE(i.what);
        m_port.arrivals.push_back({i.packet, i.from});
        m_node.Service(m_now + milliseconds(10));
        EXPECT_FALSE(m_node.LastDmxHeard(0, &heard));
    }
    // A frame shorter than 512 slots counts as well, as long as all the slots it announces are
    // there.
    m_port.arrivals.push_back({ArtDmxTo(0x12, 24), 0x0A000007});
    m_node.Service(m_now + milliseconds(20));
    ASSERT_TRUE(m_node.LastDmxHeard(0, &heard));
    // The time noted is the one given to Service, not the system clock.
    EXPECT_EQ(m_now + milliseconds(20), heard);

    m_port.arrivals.push_back({PollWithFlags(0), 0x0A000007});
    m_node.Service(m_now + milliseconds(30));
    auto replies = m_port.Take(0x2100);
    ASSERT_EQ(1u, replies.size());
    ArtPollReply r = Parsed(replies[0]);
    EXPECT_EQ(0xC0, r.portTypes[0]);  // input and output of DMX512
    // The output has the same universe as the input, so the reply names 0x12 for both, as the next
    // check shows.
    EXPECT_EQ(0x2, r.swOut[0]);
    EXPECT_EQ(std::vector<uint16_t>{0x12}, r.OutputPortAddresses());
    // 0x80 for data received plus 0x08 for the disabled input; the second bit goes away below once
    // the input no longer stands by.
    EXPECT_EQ(0x88, r.goodInput[0]);  // data received, input disabled
    EXPECT_EQ("#0001 [0001] Interface connected; backup standing by", r.nodeReport);

    m_node.SetStandingBy(0, false);
    // Another poller, since the first had its reply 10 ms ago and may have only one a second.
    m_port.arrivals.push_back({PollWithFlags(0), 0x0A000008});
    m_node.Service(m_now + milliseconds(40));
    replies = m_port.Take(0x2100);
    ASSERT_EQ(1u, replies.size());
    r = Parsed(replies[0]);
    EXPECT_EQ(0x80, r.goodInput[0]);
    EXPECT_EQ("#0001 [0002] Interface connected; backup sending", r.nodeReport);

    // A primary input does not listen.
    dxArtnetNode primary{m_port, [this] { return m_networks; }, "primary", 1};
    primary.SetPortAddress(0x12);
    // Reads the networks first, so that the data below comes from a known host and is passed over
    // only because this input is no backup.
    primary.Service(m_now);
    m_port.arrivals.push_back({ArtDmxTo(0x12), 0x0A000007});
    primary.Service(m_now + milliseconds(10));
    EXPECT_FALSE(primary.LastDmxHeard(0, &heard));
}
