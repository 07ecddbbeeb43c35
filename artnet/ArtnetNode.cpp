/*
 * Makes the bridge visible to Art-Net controllers and keeps track of who else uses its
 * Port-Addresses. The setters change an input's state, report nodes that no longer fit and raise
 * m_changed; Service, called again and again, does the network work: it reads datagrams, drops
 * silent peers, schedules and sends replies, then polls. The inputs share one socket, one
 * subscriber list and one reply budget, while node table and senders belong to each input. Nothing
 * here locks, so setters and Service need the same thread or outside locking.
 */
#include "artnet/ArtnetNode.h"

#include <algorithm>
#include <cstdio>

#include "artnet/ArtDmxPacket.h"
#include "artnet/ArtPollPacket.h"
#include "net/SafeText.h"

// Sums and comparisons take these by reference, which before C++17 needs a definition outside the
// class.
constexpr std::chrono::milliseconds dxArtnetNode::kPollInterval;
constexpr std::chrono::milliseconds dxArtnetNode::kForgetAfter;
constexpr std::chrono::milliseconds dxArtnetNode::kMaxBroadcastReplyDelay;

namespace {

const uint8_t kPortTypeDmxInput = 0x40;      // PortTypes: input to Art-Net, DMX512
const uint8_t kPortTypeOutput = 0x80;        // PortTypes: output from Art-Net
const uint8_t kGoodInputData = 0x80;         // GoodInput: data received
const uint8_t kGoodInputDisabled = 0x08;     // GoodInput: input is disabled
const uint8_t kStatus1Normal = 0xD0;         // indicators normal, Port-Address set locally
const uint8_t kStatus2PortAddress15 = 0x08;  // 15-bit Port-Addresses
const uint16_t kReportPowerOk = 0x0001;
const uint8_t kPollFlagReplyOnChange = 0x02;
const size_t kShortNameChars = 17;  // the field's 18 bytes end with a zero

// Nodes are forgotten after 10 s of silence; looking once a second is
// precise enough and keeps the table's scan out of most ticks.
const std::chrono::seconds kSweepInterval{1};

}  // namespace

// Members are initialised in the order of their declaration, so m_readNetworks has to be declared
// ahead of m_networks, which calls it.
dxArtnetNode::dxArtnetNode(dxUdpSocket& port, NetworksFunction networks, std::string longName,
                           uint32_t randomSeed)
    : m_port(port),
      m_readNetworks(std::move(networks)),
      m_networks(m_readNetworks()),
      m_longName(std::move(longName)),
      m_random(randomSeed) {}

// Nodes of the inputs that go are reported before the resize, because Tell still looks at their
// tables. A count of 0 is ignored. Clearing m_polledOnce makes the next Service poll at once.
void dxArtnetNode::SetInputCount(size_t count) {
    if (count == 0 || count == m_inputs.size()) return;
    for (size_t i = count; i < m_inputs.size(); ++i) {
        for (const Node& n : m_inputs[i].table.TakeAll()) Tell(Event::Kind::Lost, n, i);
    }
    m_inputs.resize(count);
    m_changed = true;
    m_polledOnce = false;
}

// An index out of range throws, here and in the other setters. The senders are cleared because
// they were heard on the old Port-Address.
void dxArtnetNode::SetPortAddress(size_t input, uint16_t portAddress) {
    Input& in = m_inputs.at(input);
    if (portAddress == in.portAddress) return;
    in.portAddress = portAddress;
    in.senders.clear();
    m_changed = true;
    // They wanted the old one.
    for (const Node& n : in.table.TakeAll()) Tell(Event::Kind::Lost, n, input);
    m_polledOnce = false;  // ask again at once
}

void dxArtnetNode::SetReceivingDmx(size_t input, bool receiving) {
    Input& in = m_inputs.at(input);
    if (receiving == in.receiving) return;
    in.receiving = receiving;
    m_changed = true;
}

void dxArtnetNode::SetBackup(size_t input, bool backup) {
    Input& in = m_inputs.at(input);
    if (backup == in.backup) return;
    in.backup = backup;
    // DMX heard in an earlier spell as backup must not count as a living primary.
    in.dmxHeard = false;
    in.senders.clear();
    m_changed = true;
}

void dxArtnetNode::SetStandingBy(size_t input, bool standingBy) {
    Input& in = m_inputs.at(input);
    if (standingBy == in.standingBy) return;
    in.standingBy = standingBy;
    m_changed = true;
}

// Only a backup input notes DMX here, so this stays false for the others. On false neither output
// is written.
bool dxArtnetNode::LastDmxHeard(size_t input, Clock::time_point* at, uint32_t* from) const {
    const Input& in = m_inputs.at(input);
    if (in.dmxHeard) *at = in.lastDmxHeard;
    if (in.dmxHeard && from != nullptr) *from = in.lastDmxFrom;
    return in.dmxHeard;
}

// The order counts: peers heard in this call are refreshed before the silent ones are dropped, a
// change is scheduled before the due replies go out, and polling comes last, so the datagrams of
// one call are judged by one set of networks.
void dxArtnetNode::Service(Clock::time_point now) {
    ReceiveWaiting(now);
    ForgetSilentNodes(now);
    ForgetSilentSenders(now);
    if (m_changed) TellSubscribersOfChange(now);
    SendDueReplies(now);
    PollWhenDue(now);
}

void dxArtnetNode::ReceiveWaiting(Clock::time_point now) {
    uint8_t buffer[1024];
    // The limit keeps a flood of datagrams from holding up the rest of Service; what is left waits
    // for the next call.
    for (int i = 0; i < kMaxDatagramsPerService; ++i) {
        size_t size = 0;
        dxDatagramInfo info;
        if (!m_port.Receive(buffer, sizeof(buffer), &size, &info)) break;
        ++m_datagramsHandled;
        Handle(buffer, size, info, now);
    }
}

// Sorts a datagram by trying each parser in turn. ArtDmx leaves first, as HearDmx makes its own
// check of the source; polls and replies share the one below.
void dxArtnetNode::Handle(const uint8_t* data, size_t size, const dxDatagramInfo& info,
                          Clock::time_point now) {
    uint16_t dmxPortAddress = 0;
    if (ParseArtDmxPortAddress(data, size, &dmxPortAddress)) {
        HearDmx(dmxPortAddress, info.from, now);
        return;
    }
    ArtPoll poll;
    ArtPollReply reply;
    const bool isPoll = ParseArtPoll(data, size, &poll) == ArtnetParse::Ok;
    if (!isPoll && ParseArtPollReply(data, size, &reply) != ArtnetParse::Ok)
        return;  // anything else
    if (!IsPossibleNodeAddress(info.from, m_networks)) {
        ++m_sourcesRefused;
        return;
    }
    if (isPoll) {
        AnswerPoll(poll.flags, info, now);
        return;
    }
    // A backup offers an output too: it must not find itself.
    if (IsOwnAddress(info.from, m_networks) && reply.longName == m_longName) return;
    HearInputGateway(reply, info.from, now);
    const std::vector<uint16_t> outputs = reply.OutputPortAddresses();
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        if (std::find(outputs.begin(), outputs.end(), m_inputs[i].portAddress) == outputs.end()) {
            continue;
        }
        // The address the reply came from is one we can reach the node at,
        // whatever its own address field says.
        Learn(i, info.from, PrintableAscii(reply.shortName, kShortNameChars), now);
    }
}

// Another sender of an input's Port-Address (a backup's primary among
// them): another host on one of our networks, never a forgery from outside
// them and never our own data coming back.
void dxArtnetNode::HearDmx(uint16_t portAddress, uint32_t from, Clock::time_point now) {
    // DMX for other Port-Addresses leaves before the source check, so it never counts as a refused
    // source.
    bool wanted = false;
    for (const Input& in : m_inputs) wanted |= in.portAddress == portAddress;
    if (!wanted) return;
    if (!IsPossibleNodeAddress(from, m_networks) || IsOwnAddress(from, m_networks)) {
        ++m_sourcesRefused;
        return;
    }
    for (Input& in : m_inputs) {
        if (in.portAddress != portAddress) continue;
        // With the sender list full there is no entry to update, but a backup still notes the DMX
        // below.
        if (Sender* sender = SenderOf(in, from)) {
            sender->dmxHeard = true;
            sender->lastDmx = now;
        }
        if (!in.backup) continue;
        in.dmxHeard = true;
        in.lastDmxHeard = now;
        in.lastDmxFrom = from;
    }
}

// An input gateway that sends one of our inputs' Port-Addresses, wherever
// its ArtDmx goes. Another of our own inputs is not one.
void dxArtnetNode::HearInputGateway(const ArtPollReply& reply, uint32_t from,
                                    Clock::time_point now) {
    if (IsOwnAddress(from, m_networks)) return;
    const std::vector<uint16_t> sends = reply.InputPortAddresses();
    for (Input& in : m_inputs) {
        if (std::find(sends.begin(), sends.end(), in.portAddress) == sends.end()) continue;
        if (Sender* sender = SenderOf(in, from)) {
            sender->inputHeard = true;
            sender->lastReply = now;
            sender->shortName = PrintableAscii(reply.shortName, kShortNameChars);
        }
    }
}

// Finds or adds the entry. The pointer holds only until the list next changes, and the caller must
// set one of the heard flags, or ForgetSilentSenders removes a new entry.
dxArtnetNode::Sender* dxArtnetNode::SenderOf(Input& in, uint32_t from) {
    for (Sender& s : in.senders) {
        if (s.address == from) return &s;
    }
    if (in.senders.size() >= kMaxSenders) return nullptr;
    in.senders.push_back(Sender());
    in.senders.back().address = from;
    return &in.senders.back();
}

void dxArtnetNode::ForgetSilentSenders(Clock::time_point now) {
    for (Input& in : m_inputs) {
        in.senders.erase(
            std::remove_if(in.senders.begin(), in.senders.end(),
                           [&](const Sender& s) {
                               // DMX and replies are separate evidence, and one fresh kind is
                               // enough: a gateway that still answers polls stays listed after its
                               // DMX has stopped.
                               return (!s.dmxHeard || now - s.lastDmx >= kForgetAfter) &&
                                      (!s.inputHeard || now - s.lastReply >= kForgetAfter);
                           }),
            in.senders.end());
    }
}

// Art-Net 4: the reply goes unicast to the poller's port 6454, after a
// random delay when the poll was broadcast (or we cannot tell).
void dxArtnetNode::AnswerPoll(uint8_t flags, const dxDatagramInfo& info, Clock::time_point now) {
    // A poll without this flag is still answered, but does not sign the poller up for later
    // changes.
    if (flags & kPollFlagReplyOnChange) Subscribe(info.from, now);
    Clock::time_point due = now;
    if (IsBroadcast(info.to)) {
        std::uniform_int_distribution<int> delayMs(
            0, static_cast<int>(kMaxBroadcastReplyDelay.count()));
        due += std::chrono::milliseconds(delayMs(m_random));
    }
    m_budget.ScheduleAnswer(info.from, now, due);
}

bool dxArtnetNode::IsBroadcast(uint32_t destination) const {
    return destination == 0 || IsBroadcastAddress(destination, m_networks);  // 0: unknown
}

// A poll from a known address only renews its time, so a full list turns away new pollers and
// keeps the old.
void dxArtnetNode::Subscribe(uint32_t poller, Clock::time_point now) {
    for (Subscriber& s : m_subscribers) {
        if (s.address != poller) continue;
        s.lastPoll = now;
        return;
    }
    if (m_subscribers.size() < kMaxChangeSubscribers) m_subscribers.push_back({poller, now});
}

void dxArtnetNode::Learn(size_t input, uint32_t from, const std::string& shortName,
                         Clock::time_point now) {
    switch (m_inputs[input].table.Hear(from, shortName, now)) {
        case dxNodeTable::Heard::New:
            Tell(Event::Kind::Found, Node{from, shortName, now}, input);
            break;
        case dxNodeTable::Heard::TurnedAway:
            Tell(Event::Kind::TurnedAway, Node{from, shortName, now}, input);
            break;
        case dxNodeTable::Heard::Known:
            break;
    }
}

// Replies are built when they are sent, so several changes between two calls become one update per
// subscriber with the latest state.
void dxArtnetNode::TellSubscribersOfChange(Clock::time_point now) {
    m_changed = false;
    for (const Subscriber& s : m_subscribers) m_budget.ScheduleUpdate(s.address, now);
}

// Each due poller gets one reply per input that has a Port-Address, carrying the local address
// that suits that poller; failed sends are not counted or repeated here.
void dxArtnetNode::SendDueReplies(Clock::time_point now) {
    for (uint32_t poller : m_budget.TakeDue(now)) {
        const uint32_t local = m_port.LocalAddressFor(poller);
        for (size_t i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].portAddress == kNoPortAddress) continue;
            const std::vector<uint8_t> reply = ReplyFor(local, i);
            if (m_port.SendTo(poller, ArtDmxPacket::kPort, reply.data(), reply.size()) == 0) {
                ++m_repliesSent;
            }
        }
    }
}

std::vector<uint8_t> dxArtnetNode::ReplyFor(uint32_t localAddress, size_t input) const {
    const Input& in = m_inputs.at(input);
    ArtPollReply r;
    r.ipAddress = localAddress;
    r.port = ArtDmxPacket::kPort;
    r.firmware = 0x0101;
    r.netSwitch = static_cast<uint8_t>((in.portAddress >> 8) & 0x7F);
    r.subSwitch = static_cast<uint8_t>((in.portAddress >> 4) & 0x0F);
    r.status1 = kStatus1Normal;
    r.shortName = "Veldrin Interface";
    r.longName = m_longName;
    char report[64];
    const char* state = in.receiving ? "connected, DMX coming in" : "NOT connected";
    if (in.backup) {
        state = !in.receiving   ? "NOT connected; backup"
                : in.standingBy ? "connected; backup standing by"
                                : "connected; backup sending";
    }
    // The first reply reads "#0001 [0001] Interface" and the state; the counter runs to 9999 and
    // goes on with 0000. The longest state makes 52 characters, within the 63 the field can carry.
    std::snprintf(report, sizeof(report), "#%04X [%04u] Interface %s", kReportPowerOk,
                  static_cast<unsigned>((m_repliesSent + 1) % 10000), state);
    r.nodeReport = report;
    r.numPorts = 1;
    r.portTypes[0] = kPortTypeDmxInput;
    r.goodInput[0] = in.receiving ? kGoodInputData : 0;
    r.swIn[0] = in.portAddress & 0x0F;
    if (in.backup) {
        // The type becomes 0xC0, which lets controllers that look for outputs send their ArtDmx
        // here, where HearDmx can notice it. While standing by the input is marked disabled, so a
        // receiving one shows 0x88.
        r.portTypes[0] |= kPortTypeOutput;
        r.swOut[0] = in.portAddress & 0x0F;
        if (in.standingBy) r.goodInput[0] |= kGoodInputDisabled;
    }
    // One reply per input, told apart by BindIndex, as Art-Net 4 has a
    // node with several ports on one address do.
    r.bindIndex = static_cast<uint8_t>(input + 1);
    r.status2 = kStatus2PortAddress15;
    return BuildArtPollReply(r);
}

void dxArtnetNode::PollWhenDue(Clock::time_point now) {
    if (m_polledOnce && now < m_nextPoll) return;
    // Interfaces come and go (an address from DHCP after start): read them
    // again for every poll, and judge sources by what is current.
    m_networks = m_readNetworks();
    const std::vector<uint8_t> poll = BuildArtPoll();
    for (uint32_t target : PollTargets(m_networks)) {
        m_port.SendTo(target, ArtDmxPacket::kPort, poll.data(), poll.size());
    }
    m_polledOnce = true;
    m_nextPoll = now + kPollInterval;
}

void dxArtnetNode::ForgetSilentNodes(Clock::time_point now) {
    if (now < m_nextSweep) return;
    m_nextSweep = now + kSweepInterval;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        // ForgetSilent runs once per input before the loop body, so the Lost events of one batch
        // carry the same remaining count.
        for (const Node& n : m_inputs[i].table.ForgetSilent(now, kForgetAfter)) {
            Tell(Event::Kind::Lost, n, i);
        }
    }
    m_subscribers.erase(
        std::remove_if(m_subscribers.begin(), m_subscribers.end(),
                       [&](const Subscriber& s) { return now - s.lastPoll > kForgetAfter; }),
        m_subscribers.end());
}

// Runs the callback inside the call that raised it, with the count taken after the table has
// changed. Without a callback the event is dropped.
void dxArtnetNode::Tell(Event::Kind kind, const Node& node, size_t input) {
    if (m_onEvent) m_onEvent(Event{kind, node, m_inputs[input].table.Nodes().size(), input});
}
