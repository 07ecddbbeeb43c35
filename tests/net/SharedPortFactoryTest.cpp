// One socket per listening port for a whole bridge: every view of a port
// hears every datagram that arrives there, unicast too; groups are joined
// while any view wants them; a reader that falls behind keeps the newest.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/SharedPortFactory.h"

namespace {

// A UDP port of loopback that is free now.
uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero, which asks the system to pick a free one.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t size = sizeof(a);
    // Reads back the port that was picked, in network byte order.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    // Closed again so that the test can open the port itself.
    close(s);
    return ntohs(a.sin_port);
}

void SendToLoopback(uint16_t port, const std::string& text) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    close(s);
}

// Takes what is there now, in order of arrival, and ends at the first Receive that finds nothing.
// The buffer of 64 bytes is ample for the short texts sent here.
std::vector<std::string> ReadAll(dxUdpSocket& socket) {
    std::vector<std::string> texts;
    uint8_t buffer[64];
    size_t size = 0;
    dxDatagramInfo info;
    while (socket.Receive(buffer, sizeof(buffer), &size, &info)) {
        texts.push_back(std::string(reinterpret_cast<char*>(buffer), size));
    }
    return texts;
}

TEST(SharedPortFactoryTest, EveryViewOfAPortHearsEveryUnicastDatagram) {
    const uint16_t port = FreePort();
    dxSharedPortFactory factory;
    std::unique_ptr<dxUdpSocket> a = factory.Open(dxUdpOptions::Listening(port));
    std::unique_ptr<dxUdpSocket> b = factory.Open(dxUdpOptions::Listening(port));
    ASSERT_TRUE(a->IsOpen()) << a->Error();
    ASSERT_TRUE(b->IsOpen());
    // Equal handles show that the second Open joined the first socket and did not bind the port
    // again.
    EXPECT_EQ(a->Handle(), b->Handle()) << "one system socket";

    for (const char* text : {"one", "two", "three"}) SendToLoopback(port, text);
    ASSERT_TRUE(b->WaitReadable(2000));
    std::vector<std::string> heardByA, heardByB;
    // The datagrams may arrive in parts, so both views are read in turn until each has three. The
    // limit of 100 rounds, with waits of up to 20 ms, ends the loop after about two seconds if one
    // is lost.
    for (int i = 0; i < 100 && (heardByA.size() < 3 || heardByB.size() < 3); ++i) {
        for (const std::string& t : ReadAll(*a)) heardByA.push_back(t);
        for (const std::string& t : ReadAll(*b)) heardByB.push_back(t);
        if (heardByA.size() < 3 || heardByB.size() < 3) a->WaitReadable(20);
    }
    const std::vector<std::string> all = {"one", "two", "three"};
    EXPECT_EQ(all, heardByA);
    EXPECT_EQ(all, heardByB);

    // A sender has no port to share: a socket of its own.
    std::unique_ptr<dxUdpSocket> sender = factory.Open(dxUdpOptions::MulticastSender({}));
    EXPECT_NE(a->Handle(), sender->Handle());

    // The port lives while a view does.
    a.reset();
    b.reset();
    // With both views gone the port is opened afresh, and the new view hears only what is sent
    // from here on.
    std::unique_ptr<dxUdpSocket> again = factory.Open(dxUdpOptions::Listening(port));
    ASSERT_TRUE(again->IsOpen());
    SendToLoopback(port, "four");
    ASSERT_TRUE(again->WaitReadable(2000));
    EXPECT_EQ(std::vector<std::string>{"four"}, ReadAll(*again));
}

// Two views of one port: one is read as the datagrams come, the other not until the end. The idle
// one has to lose its oldest datagrams without holding up the other.
TEST(SharedPortFactoryTest, AReaderThatFallsBehindKeepsTheNewest) {
    const uint16_t port = FreePort();
    dxSharedPortFactory factory;
    std::unique_ptr<dxUdpSocket> reader = factory.Open(dxUdpOptions::Listening(port));
    std::unique_ptr<dxUdpSocket> idle = factory.Open(dxUdpOptions::Listening(port));
    // 88 more than a queue holds, so the idle view must have dropped "0" to "87" and its first
    // text is "88".
    const size_t count = dxSharedPortFactory::kQueueLimit + 88;
    // In rounds small enough for the system's buffer; the reader keeps up.
    for (size_t i = 0; i < count; ++i) {
        SendToLoopback(port, std::to_string(i));
        if (i % 50 == 49) {
            reader->WaitReadable(1000);
            ReadAll(*reader);
        }
    }
    std::vector<std::string> readerSaw;
    // Reads what came after the last full round of 50. The first 20 ms with nothing to read ends
    // it, so the late datagrams are in before the idle view is checked.
    for (int i = 0; i < 50; ++i) {
        if (!reader->WaitReadable(20)) break;
        for (const std::string& t : ReadAll(*reader)) readerSaw.push_back(t);
    }
    const std::vector<std::string> kept = ReadAll(*idle);
    ASSERT_EQ(dxSharedPortFactory::kQueueLimit, kept.size());
    EXPECT_EQ(std::to_string(count - dxSharedPortFactory::kQueueLimit), kept.front());
    EXPECT_EQ(std::to_string(count - 1), kept.back());
}

// Group membership on a scripted socket: what reaches the system.
class MembershipSockets : public dxUdpSocketFactory {
  public:
    class Socket : public dxUdpSocket {
      public:
        // The socket keeps a reference to the factory that made it and records its calls there, so
        // that factory has to outlive it.
        explicit Socket(MembershipSockets& owner) : m_owner(owner) {}
        int SendTo(uint32_t, uint16_t, const uint8_t*, size_t) override { return 0; }
        // Succeeds for the first join and then refuses, as a system does for a membership already
        // held. The call is noted either way, by the last octet of the group: 0xEFFF0005 gives
        // "join 5".
        bool JoinGroup(uint32_t group, uint32_t) override {
            m_owner.calls.push_back("join " + std::to_string(group & 0xFF));
            // The system refuses a membership the socket has already.
            return m_owner.memberships++ == 0 || m_owner.membershipLost;
        }
        bool LeaveGroup(uint32_t group, uint32_t) override {
            m_owner.calls.push_back("leave " + std::to_string(group & 0xFF));
            // One leave ends the membership however many joins were asked for, so the next join
            // succeeds again.
            m_owner.memberships = 0;
            return true;
        }

      private:
        MembershipSockets& m_owner;
    };
    std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions&) override {
        return std::unique_ptr<dxUdpSocket>(new Socket(*this));
    }
    std::vector<std::string> calls;
    int memberships = 0;
    bool membershipLost = false;
};

TEST(SharedPortFactoryTest, AGroupIsJoinedWhileAnyViewWantsIt) {
    MembershipSockets system;
    dxSharedPortFactory factory(system);
    // No real port is bound here, since the scripted factory opens no system socket.
    std::unique_ptr<dxUdpSocket> a = factory.Open(dxUdpOptions::Listening(5568));
    std::unique_ptr<dxUdpSocket> b = factory.Open(dxUdpOptions::Listening(5568));
    const uint32_t group = 0xEFFF0005;

    EXPECT_TRUE(a->JoinGroup(group, 0));
    // The scripted system refuses this second join, yet the view is told true, because a view of
    // the port already holds the group.
    EXPECT_TRUE(b->JoinGroup(group, 0)) << "the port has it already";
    EXPECT_TRUE(a->JoinGroup(group, 0)) << "joined again now and then";
    const std::vector<std::string> joins = {"join 5", "join 5", "join 5"};
    EXPECT_EQ(joins, system.calls) << "each asks the system again: a lost one comes back";

    system.calls.clear();
    EXPECT_TRUE(a->LeaveGroup(group, 0));
    EXPECT_TRUE(system.calls.empty()) << "b still wants it";
    EXPECT_FALSE(a->LeaveGroup(group, 0)) << "a has left already";
    // Destroying a view counts as leaving its groups. This was the last one wanting the group, so
    // now the system is told.
    b.reset();
    EXPECT_EQ(std::vector<std::string>{"leave 5"}, system.calls) << "the last view leaves";

    system.calls.clear();
    // Makes the next join fail in the system. No view holds the group any more, so the refusal
    // cannot be read as "already joined" and has to reach the caller.
    system.memberships = 1;  // refused as if held, and nobody holds it
    EXPECT_FALSE(a->JoinGroup(group, 0)) << "a refusal with no view holding the group";
}

}  // namespace
