#pragma once

#include <cstdint>
#include <memory>

#include "bridge/OutputChoice.h"
#include "bridge/SacnDiscovery.h"
#include "bridge/SacnSink.h"
#include "net/UdpSocketFactory.h"

// sACN as one of an engine's outputs: it owns its socket and its sink, and
// keeps its own time. A stream ends where it went (three Stream_Terminated
// packets) before its socket, source, destination or universe changes, so
// that receivers let go of it at once.
class dxSacnOutput {
  public:
    typedef dxSacnSink::Clock Clock;

    // Its sockets come from `sockets`.
    explicit dxSacnOutput(dxUdpSocketFactory& sockets) : m_sockets(sockets) {}
    // Ends the stream.
    ~dxSacnOutput() { Off(); }
    dxSacnOutput(const dxSacnOutput&) = delete;
    dxSacnOutput& operator=(const dxSacnOutput&) = delete;

    // The universe list shared with the other engines' streams; by default
    // the stream's own. Before the first Use.
    void SetDiscovery(std::shared_ptr<dxSacnDiscovery> discovery) {
        m_discovery = std::move(discovery);
    }

    // A choice with sACN; `socket` is a new one made for it, or null to keep
    // the one there is.
    // True when a stream that ran had to end for it (a new socket, source,
    // destination or universe): the new one starts at the next frame.
    bool Use(const dxOutputChoice& choice, std::unique_ptr<dxUdpSocket> socket);
    // No sACN: the stream ends and the socket goes.
    void Off();
    // Ends the stream; the next frame starts it again.
    void EndStream();

    // Every tick, whether or not it may send: its time before the cycle's
    // tick, and after it, when it may, the keep-alive, the priorities, the
    // discovery and the end of a stream whose interface went.
    void SetTime(Clock::time_point now) {
        if (m_sink != nullptr) m_sink->SetTime(now);
    }
    void Service(bool connected, bool maySend) {
        if (m_sink != nullptr) m_sink->Service(connected, maySend);
    }

    bool IsOn() const { return m_sink != nullptr; }
    // Where the cycle's frames go; null when off.
    dxDmxSink* Sink() { return m_sink.get(); }
    // Every datagram that left, of the streams before this one too.
    uint64_t PacketsSent() const {
        return m_sentBefore + (m_sink != nullptr ? m_sink->PacketsSent() : 0);
    }

    // Of them, the data packets: what a sync packet releases.
    uint64_t DataPacketsSent() const {
        return m_dataBefore + (m_sink != nullptr ? m_sink->DataPacketsSent() : 0);
    }
    // Where its data goes: 0 for the universe's multicast group.
    uint32_t Unicast() const { return m_sink != nullptr ? m_sink->Unicast() : 0; }

  private:
    void DropSink();

    dxUdpSocketFactory& m_sockets;
    std::shared_ptr<dxSacnDiscovery> m_discovery;
    std::unique_ptr<dxUdpSocket> m_socket;
    std::unique_ptr<dxSacnSink> m_sink;
    dxSacnSink::Identity m_identity;
    uint64_t m_sentBefore = 0;  // by sinks that have gone
    uint64_t m_dataBefore = 0;
};
