#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "artnet/ArtPollPacket.h"
#include "artnet/NodeTable.h"
#include "artnet/PollReplyBudget.h"
#include "net/LocalNetworks.h"
#include "net/UdpSocket.h"

// The bridge as an Art-Net 4 citizen on its UDP port 6454: it answers polls
// with one ArtPollReply for each of its DMX inputs (BindIndex 1, 2, ...; one
// input unless told otherwise), each with its own Port-Address, polls the network
// every few seconds, and keeps for each input the table of nodes whose
// outputs want its Port-Address, forgetting those that stop answering. Everything happens in
// Service(), called from the bridge's own tick: no thread, no waiting.
//
// Anyone on the network can send to port 6454, so nothing that arrives is
// trusted: nodes and pollers are taken only from addresses a host on one of
// our networks can have, the table is bounded, and replies have a budget.
class dxArtnetNode {
  public:
    typedef std::chrono::steady_clock Clock;
    typedef dxKnownNode Node;
    typedef std::function<std::vector<dxIpv4Network>()> NetworksFunction;

    // What the owner may want to tell about the table.
    struct Event {
        enum class Kind {
            Found,      // a node wants our Port-Address; we send to it
            Lost,       // it stopped answering (or the Port-Address changed)
            TurnedAway  // a node wants it, but the table is full
        };
        Kind kind;
        Node node;
        size_t nodesLeft;  // the table's size after the event
        size_t input = 0;  // whose table
    };
    typedef std::function<void(const Event&)> EventFunction;

    // Another sender of an input's Port-Address: ArtDmx from it, or an input
    // gateway whose poll reply says one of its inputs sends it.
    struct Sender {
        uint32_t address = 0;
        bool dmxHeard = false;
        Clock::time_point lastDmx;
        bool inputHeard = false;
        Clock::time_point lastReply;
        std::string shortName;  // from its poll reply
    };
    // Senders kept for each input; more are not taken.
    static const size_t kMaxSenders = 32;

    static constexpr std::chrono::milliseconds kPollInterval{3000};
    // Three polls without an answer, and a node is forgotten.
    static constexpr std::chrono::milliseconds kForgetAfter{10000};
    // Art-Net 4: a node waits a random time of up to a second before
    // answering a broadcast poll, so that the answers do not all collide.
    static constexpr std::chrono::milliseconds kMaxBroadcastReplyDelay{1000};
    // At most this many datagrams are handled per call, so that a flood
    // cannot hold up the tick; the rest wait for the next one.
    static const int kMaxDatagramsPerService = 4096;
    // Controllers that asked to hear of changes (ArtPoll flag 0x02), kept
    // until they stop polling; more are not taken.
    static const size_t kMaxChangeSubscribers = 16;

    // `networks` tells this machine's IPv4 networks; it is asked again at
    // every poll, so that an interface that comes up later is used.
    // `randomSeed` drives the reply delays (fixed in tests).
    dxArtnetNode(dxUdpSocket& port, NetworksFunction networks, std::string longName,
                 uint32_t randomSeed = std::random_device()());

    // An input that is not in use: it answers no poll and keeps no nodes.
    static const uint16_t kNoPortAddress = 0xFFFF;
    // How many inputs we have (at least one); a new one wants Port-Address
    // 0xFF until told otherwise.
    void SetInputCount(size_t count);
    size_t InputCount() const { return m_inputs.size(); }
    // The 15-bit Port-Address (Net, Sub-Net, Universe) of an input.
    void SetPortAddress(uint16_t portAddress) { SetPortAddress(0, portAddress); }
    void SetPortAddress(size_t input, uint16_t portAddress);
    // Whether DMX is coming in on an input (its interface is connected).
    void SetReceivingDmx(bool receiving) { SetReceivingDmx(0, receiving); }
    void SetReceivingDmx(size_t input, bool receiving);
    // A backup input: its reply offers an output of its Port-Address too,
    // so that controllers sending to the nodes send the primary's data here
    // as well, and ArtDmx to that Port-Address from another host on our
    // networks is noted (LastDmxHeard). While it stands by, its reply says
    // the input is disabled (GoodInput bit 3): its data is not going out.
    void SetBackup(size_t input, bool backup);
    void SetStandingBy(size_t input, bool standingBy);
    // When ArtDmx for a backup input last came from another host, and from
    // which (`from` may be null); false when never.
    bool LastDmxHeard(size_t input, Clock::time_point* at, uint32_t* from = nullptr) const;
    // The other senders of an input's Port-Address heard so far; each stays
    // until Art-Net's merge time-out (10 s) has passed without a word of it.
    const std::vector<Sender>& Senders(size_t input) const { return m_inputs.at(input).senders; }
    // Called for every change of the table, from inside Service().
    void SetEventFunction(EventFunction onEvent) { m_onEvent = std::move(onEvent); }
    // The next Service() polls at once (the port was just bound).
    void PollSoon() { m_polledOnce = false; }

    void Service(Clock::time_point now);

    // The nodes that want an input's Port-Address.
    const std::vector<Node>& Nodes(size_t input = 0) const { return m_inputs[input].table.Nodes(); }
    uint64_t RepliesSent() const { return m_repliesSent; }
    uint64_t RepliesDropped() const { return m_budget.Dropped(); }
    uint64_t DatagramsHandled() const { return m_datagramsHandled; }
    uint64_t SourcesRefused() const { return m_sourcesRefused; }

    // The reply for an input that we give to a poller we reach from
    // `localAddress`.
    std::vector<uint8_t> ReplyFor(uint32_t localAddress, size_t input = 0) const;

  private:
    struct Input {
        uint16_t portAddress = 0xFF;
        bool receiving = false;
        bool backup = false;
        bool standingBy = false;
        bool dmxHeard = false;
        Clock::time_point lastDmxHeard;
        uint32_t lastDmxFrom = 0;
        dxNodeTable table;
        std::vector<Sender> senders;
    };
    struct Subscriber {
        uint32_t address;
        Clock::time_point lastPoll;
    };

    void ReceiveWaiting(Clock::time_point now);
    void Handle(const uint8_t* data, size_t size, const dxDatagramInfo& info,
                Clock::time_point now);
    void HearDmx(uint16_t portAddress, uint32_t from, Clock::time_point now);
    void HearInputGateway(const ArtPollReply& reply, uint32_t from, Clock::time_point now);
    Sender* SenderOf(Input& in, uint32_t from);
    void ForgetSilentSenders(Clock::time_point now);
    void AnswerPoll(uint8_t flags, const dxDatagramInfo& info, Clock::time_point now);
    void Subscribe(uint32_t poller, Clock::time_point now);
    void Learn(size_t input, uint32_t from, const std::string& shortName, Clock::time_point now);
    void TellSubscribersOfChange(Clock::time_point now);
    void SendDueReplies(Clock::time_point now);
    void PollWhenDue(Clock::time_point now);
    void ForgetSilentNodes(Clock::time_point now);
    void Tell(Event::Kind kind, const Node& node, size_t input);
    bool IsBroadcast(uint32_t destination) const;

    dxUdpSocket& m_port;
    NetworksFunction m_readNetworks;
    std::vector<dxIpv4Network> m_networks;
    std::string m_longName;
    std::mt19937 m_random;
    EventFunction m_onEvent;
    std::vector<Input> m_inputs = std::vector<Input>(1);
    bool m_changed = false;  // something a subscriber wants to hear of
    bool m_polledOnce = false;
    Clock::time_point m_nextPoll;
    Clock::time_point m_nextSweep;
    dxPollReplyBudget m_budget;
    std::vector<Subscriber> m_subscribers;
    uint64_t m_repliesSent = 0;
    uint64_t m_datagramsHandled = 0;
    uint64_t m_sourcesRefused = 0;
};
