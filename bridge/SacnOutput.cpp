/*
 * Applies an output choice to one socket and the sink that sends through it. Use ends the stream
 * where the choice needs a new one, makes whatever is missing, then sets the sink up. A dropped
 * sink leaves its packet counts in the running totals.
 */
#include "bridge/SacnOutput.h"

#include <cstring>

namespace {

// The same source: a new priority goes on the same stream, as E1.31 allows.
bool SameSource(const dxSacnSink::Identity& a, const dxSacnSink::Identity& b) {
    return std::memcmp(a.cid.data(), b.cid.data(), a.cid.size()) == 0 &&
           a.sourceName == b.sourceName;
}

}  // namespace

bool dxSacnOutput::Use(const dxOutputChoice& choice, std::unique_ptr<dxUdpSocket> socket) {
    bool ended = false;  // a stream that ran was ended
    if (socket != nullptr) {
        ended = m_sink != nullptr;
        // The sink sends through a reference to the old socket, so it must end its stream and go
        // before that socket is replaced.
        Off();
        m_socket = std::move(socket);
    } else if (m_sink != nullptr && !SameSource(m_identity, choice.sacnIdentity)) {
        DropSink();
        ended = true;
    }
    if (m_socket == nullptr) {
        m_socket = m_sockets.Open(dxUdpOptions::MulticastSender(choice.sacnSocket));
    }
    if (m_sink == nullptr) {
        m_sink.reset(new dxSacnSink(*m_socket, choice.sacnIdentity, m_discovery));
    } else if (m_sink->Unicast() != choice.sacnUnicast ||
               m_sink->FixedUniverse() != choice.sacnUniverse) {
        // Comes before the setters below, as the termination packets go to the destination the
        // sink still has.
        m_sink->Terminate();
        ended = true;
    }
    m_identity = choice.sacnIdentity;
    m_sink->SetPriority(choice.sacnIdentity.priority);
    m_sink->SetFixedUniverse(choice.sacnUniverse);
    m_sink->SetUnicast(choice.sacnUnicast);
    m_sink->SetSync(choice.sacnSync, choice.sacnForceSync);
    m_sink->SetAddressPriorities(choice.hasAddressPriorities ? &choice.addressPriorities : nullptr);
    return ended;
}

void dxSacnOutput::Off() {
    DropSink();
    m_socket.reset();
}

void dxSacnOutput::DropSink() {
    if (m_sink == nullptr) return;
    m_sink->Terminate();
    // Read after Terminate, so that the termination packets count too.
    m_sentBefore += m_sink->PacketsSent();
    m_dataBefore += m_sink->DataPacketsSent();
    m_sink.reset();
}

void dxSacnOutput::EndStream() {
    if (m_sink != nullptr) m_sink->Terminate();
}
