// The Art-Net node against a scripted UDP port: what it answers, whom it
// polls, which nodes it keeps, and what it sends them.

#include <gtest/gtest.h>

#include <deque>

#include "artnet/ArtPollPacket.h"
#include "artnet/ArtnetNode.h"
#include "bridge/NodesSink.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef dxArtnetNode::Clock Clock;

class ScriptedPort : public dxUdpPort {
  public:
    struct Sent {
        uint32_t address;
        uint16_t port;
        Bytes bytes;
    };
    struct Arrival {
        Bytes bytes;
        uint32_t from;
    };

    bool SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t size) override {
        sent.push_back({address, port, Bytes(data, data + size)});
        return true;
    }
    bool Receive(uint8_t* buffer, size_t capacity, size_t* size, uint32_t* from,
                 uint16_t* fromPort) override {
        if (arrivals.empty()) return false;
        const Arrival a = arrivals.front();
        arrivals.pop_front();
        *size = std::min(capacity, a.bytes.size());
        std::copy(a.bytes.begin(), a.bytes.begin() + *size, buffer);
        *from = a.from;
        *fromPort = 6454;
        return true;
    }
    uint32_t LocalAddressFor(uint32_t peer) override { return (peer & 0xFFFFFF00) | 0x01; }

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

Bytes NodeReply(uint8_t portAddress, const std::string& name, uint8_t type = 0x80) {
    ArtPollReply r;
    r.shortName = name;
    r.numPorts = 1;
    r.portTypes[0] = type;
    r.subSwitch = portAddress >> 4;
    r.swOut[0] = portAddress & 0x0F;
    return BuildArtPollReply(r);
}

class ArtnetNodeTest : public testing::Test {
  protected:
    ArtnetNodeTest() { m_node.SetPortAddress(0x12); }

    ScriptedPort m_port;
    dxArtnetNode m_node{m_port, {0x0A0000FF, 0xFFFFFFFF}, "Veldrin Interface on test-host"};
    Clock::time_point m_now = Clock::now();
};

TEST_F(ArtnetNodeTest, PollsEveryTargetAtOnceThenEveryThreeSeconds) {
    m_node.Service(m_now);
    auto polls = m_port.Take(0x2000);
    ASSERT_EQ(2u, polls.size());
    EXPECT_EQ(0x0A0000FFu, polls[0].address);
    EXPECT_EQ(0xFFFFFFFFu, polls[1].address);
    EXPECT_EQ(6454, polls[0].port);
    EXPECT_EQ(BuildArtPoll(), polls[0].bytes);

    m_node.Service(m_now + std::chrono::milliseconds(2999));
    EXPECT_TRUE(m_port.Take(0x2000).empty());
    m_node.Service(m_now + std::chrono::milliseconds(3000));
    EXPECT_EQ(2u, m_port.Take(0x2000).size());
}

TEST_F(ArtnetNodeTest, AnswersEveryPollUnicastWithItsInputPort) {
    m_node.SetReceivingDmx(true);
    m_port.arrivals.push_back({BuildArtPoll(), 0x0A000007});
    m_port.arrivals.push_back({BuildArtPoll(), 0x0A000008});
    m_node.Service(m_now);
    const auto replies = m_port.Take(0x2100);
    ASSERT_EQ(2u, replies.size());
    EXPECT_EQ(0x0A000007u, replies[0].address);
    EXPECT_EQ(0x0A000008u, replies[1].address);
    EXPECT_EQ(6454, replies[0].port);

    ArtPollReply r;
    ASSERT_EQ(ArtnetParse::Ok,
              ParseArtPollReply(replies[0].bytes.data(), replies[0].bytes.size(), &r));
    EXPECT_EQ(0x0A000001u, r.ipAddress);  // our address on the way to the poller
    EXPECT_EQ(6454, r.port);
    EXPECT_EQ("Veldrin Interface", r.shortName);
    EXPECT_EQ("Veldrin Interface on test-host", r.longName);
    EXPECT_EQ(1, r.numPorts);
    EXPECT_EQ(0x40, r.portTypes[0]);  // one DMX512 input
    EXPECT_EQ(0x80, r.goodInput[0]);  // data received
    EXPECT_EQ(0, r.netSwitch);
    EXPECT_EQ(0x1, r.subSwitch);
    EXPECT_EQ(0x2, r.swIn[0]);
    EXPECT_EQ("#0001 [0001] Interface connected, DMX coming in", r.nodeReport);

    m_node.SetReceivingDmx(false);
    m_port.arrivals.push_back({BuildArtPoll(), 0x0A000007});
    m_node.Service(m_now);
    const auto next = m_port.Take(0x2100);
    ASSERT_EQ(1u, next.size());
    ASSERT_EQ(ArtnetParse::Ok, ParseArtPollReply(next[0].bytes.data(), next[0].bytes.size(), &r));
    EXPECT_EQ(0, r.goodInput[0]);
    EXPECT_EQ("#0001 [0003] Interface NOT connected", r.nodeReport);
}

TEST_F(ArtnetNodeTest, KeepsTheNodesThatWantOurPortAddressAndForgetsSilentOnes) {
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

    // The frame goes unicast to each of them.
    dxNodesSink sink(m_port, m_node);
    DmxFrame frame = {};
    frame[256] = 77;
    m_port.sent.clear();
    sink.SendFrame(0x12, frame);
    const auto dmx = m_port.Take(0x5000);
    ASSERT_EQ(2u, dmx.size());
    EXPECT_EQ(0x0A000002u, dmx[0].address);
    EXPECT_EQ(0x0A000005u, dmx[1].address);
    EXPECT_EQ(530u, dmx[0].bytes.size());
    EXPECT_EQ(77, dmx[0].bytes[18 + 256]);

    // One keeps answering, the other stops: after 10 s it is forgotten.
    m_port.arrivals.push_back({NodeReply(0x12, "wants us"), 0x0A000002});
    m_node.Service(m_now + std::chrono::seconds(6));
    m_node.Service(m_now + std::chrono::milliseconds(10001));
    ASSERT_EQ(1u, m_node.Nodes().size());
    EXPECT_EQ(0x0A000002u, m_node.Nodes()[0].address);

    // A new port address: the old table no longer applies.
    m_node.SetPortAddress(0x13);
    EXPECT_TRUE(m_node.Nodes().empty());
    m_port.sent.clear();
    sink.SendFrame(0x13, frame);
    EXPECT_TRUE(m_port.sent.empty());
}

TEST_F(ArtnetNodeTest, JunkIsReadAndIgnoredAndAFloodWaitsForTheNextService) {
    const Bytes poll = BuildArtPoll();
    const Bytes reply = NodeReply(0x12, "x");
    const std::vector<Bytes> junk = {
        {},
        Bytes(3, 'A'),
        Bytes(2000, 0xFF),
        Bytes(poll.begin(), poll.begin() + 13),     // truncated poll
        Bytes(reply.begin(), reply.begin() + 206),  // truncated reply
    };
    for (const Bytes& j : junk) m_port.arrivals.push_back({j, 0x0A000009});
    Bytes oldPoll = BuildArtPoll();
    oldPoll[11] = 13;  // protocol version 13
    m_port.arrivals.push_back({oldPoll, 0x0A000009});
    m_node.Service(m_now);
    EXPECT_EQ(6u, m_node.DatagramsHandled());
    EXPECT_TRUE(m_port.Take(0x2100).empty());
    EXPECT_TRUE(m_node.Nodes().empty());

    for (int i = 0; i < dxArtnetNode::kMaxDatagramsPerService + 10; ++i) {
        m_port.arrivals.push_back({BuildArtPoll(), 0x0A000000u + static_cast<uint32_t>(i)});
    }
    m_node.Service(m_now);
    EXPECT_EQ(static_cast<size_t>(dxArtnetNode::kMaxDatagramsPerService),
              m_port.Take(0x2100).size());
    m_node.Service(m_now);
    EXPECT_EQ(10u, m_port.Take(0x2100).size());
}

}  // namespace
