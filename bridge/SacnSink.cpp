#include "bridge/SacnSink.h"

#include <cstring>

constexpr std::chrono::milliseconds dxSacnSink::kKeepAlive;
constexpr std::chrono::seconds dxSacnSink::kDiscoveryInterval;
constexpr std::chrono::milliseconds dxSacnSink::kBurstTicks;

dxSacnSink::dxSacnSink(dxUdpSocket& sender, Identity identity,
                       std::shared_ptr<dxSacnDiscovery> discovery)
    : m_sender(sender),
      m_identity(std::move(identity)),
      m_now(Clock::now()),
      m_discovery(discovery != nullptr ? std::move(discovery)
                                       : std::make_shared<dxSacnDiscovery>()) {}

dxSacnSink::~dxSacnSink() {
    m_discovery->SetUniverse(this, 0, m_now);
}

uint32_t dxSacnSink::Destination() const {
    return m_unicast != 0 ? m_unicast : e131::MulticastGroup(m_universe);
}

dxSendResult dxSacnSink::SendFrame(uint16_t portAddress, const DmxFrame& frame) {
    const uint16_t universe =
        m_fixedUniverse != 0 ? m_fixedUniverse : static_cast<uint16_t>(portAddress + 1);
    if (universe != m_universe) {
        TerminateStream();  // receivers of the old universe let go at once
        m_universe = universe;
        m_sameSent = 0;
    }
    const bool changed = std::memcmp(frame, m_frame, sizeof(m_frame)) != 0;
    if (changed) {
        std::memcpy(m_frame, frame, sizeof(m_frame));
        m_sameSent = 0;
    }
    // A new stream and every burst go as they come: the burst's packets
    // come on consecutive ticks. The cycle's keep-alives are replaced by
    // our own, which E1.31 wants more often.
    const bool inBurst = m_now - m_lastFrameSend < kBurstTicks;
    if (m_streaming && !changed && !inBurst) return dxSendResult();
    m_lastFrameSend = m_now;
    const dxSendResult result = Send(0);
    SendPrioritiesIfDue();  // a stream's first priorities go with its first levels
    return result;
}

void dxSacnSink::SetAddressPriorities(const dxAddressPriorities* priorities) {
    const bool has = priorities != nullptr;
    if (has == m_hasPriorities && (!has || *priorities == m_priorities)) return;
    m_hasPriorities = has;
    if (has) m_priorities = *priorities;
    m_priorityRepeats = kPriorityBurst;
}

// One a tick at the most: the burst after a start or a change, then one
// with the keep-alive's period.
void dxSacnSink::SendPrioritiesIfDue() {
    if (!m_hasPriorities || !m_streaming || m_lastPrioritySend == m_now) return;
    if (m_priorityRepeats == 0 && m_now - m_lastPrioritySend < kKeepAlive) return;
    if (m_priorityRepeats > 0) --m_priorityRepeats;
    m_lastPrioritySend = m_now;
    Send(0, e131::kStartCodePriorities);
}

void dxSacnSink::Service(bool connected, bool maySend) {
    const Clock::time_point now = m_now;
    if (!maySend) return;
    if (m_wasConnected && !connected) TerminateStream();
    m_wasConnected = connected;
    if (!m_streaming) return;
    if (now - m_lastSend >= kKeepAlive) Send(0);
    SendPrioritiesIfDue();
    std::vector<uint16_t> universes;
    if (m_discovery->Due(now, &universes)) {
        const std::vector<uint8_t> discovery =
            BuildE131Discovery(m_identity.cid, m_identity.sourceName, universes);
        if (m_sender.SendTo(e131::MulticastGroup(e131::kDiscoveryUniverse), e131::kPort,
                            discovery.data(), discovery.size()) == 0) {
            ++m_packetsSent;
        }
    }
}

void dxSacnSink::Terminate() {
    TerminateStream();
}

void dxSacnSink::TerminateStream() {
    if (!m_streaming) return;
    for (int i = 0; i < kTerminationPackets; ++i) Send(e131::kOptionStreamTerminated);
    m_streaming = false;
    m_discovery->SetUniverse(this, 0, m_now);
    m_sameSent = 0;  // a stream that starts again starts with the cycle's next frame
}

dxSendResult dxSacnSink::Send(uint8_t options, uint8_t startCode) {
    dxE131Data data;
    data.cid = m_identity.cid;
    data.sourceName = m_identity.sourceName;
    data.priority = m_identity.priority;
    data.sequence = m_sequence++;  // every packet of the universe counts, wrapping at 255
    data.options = options;
    data.universe = m_universe;
    data.startCode = startCode;
    if (m_syncAddress != 0) {
        data.syncAddress = m_syncAddress;
        if (m_forceSync) data.options |= e131::kOptionForceSynchronization;
    }
    if (startCode == e131::kStartCodePriorities) {
        data.slots = m_priorities;
    } else {
        std::memcpy(data.slots.data(), m_frame, sizeof(m_frame));
    }
    const std::vector<uint8_t> packet = BuildE131Data(data);
    dxSendResult result;
    const int error = m_sender.SendTo(Destination(), e131::kPort, packet.data(), packet.size());
    if (error == 0) {
        result.sent = 1;
        ++m_packetsSent;
        ++m_dataSent;
    } else if (error > 0) {
        result.refused = 1;
        result.lastError = error;
    }
    if (options == 0 && startCode == e131::kStartCodeLevels) {
        if (!m_streaming) {
            m_discovery->SetUniverse(this, m_universe, m_now);
            m_priorityRepeats = kPriorityBurst;  // a new stream: its priorities anew
        }
        m_streaming = true;
        ++m_sameSent;
        m_lastSend = m_now;
    }
    return result;
}
