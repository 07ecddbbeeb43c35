#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "artnet/ArtnetSocket.h"
#include "bridge/ArtnetAddressOutput.h"
#include "bridge/BackupGate.h"
#include "bridge/BridgeCycle.h"
#include "bridge/EngineListener.h"
#include "bridge/EngineState.h"
#include "bridge/FanOutSink.h"
#include "bridge/NodesChannel.h"
#include "bridge/OutputChoice.h"
#include "bridge/SacnDiscovery.h"
#include "bridge/SacnOutput.h"
#include "bridge/TickSends.h"
#include "net/UdpSocketFactory.h"

// An engine's outputs and their one gate, on the engine's thread: Art-Net
// to an address, Art-Net to the nodes, sACN, and for a backup its ears.
// Each output owns its socket and is told the time every tick, whether or
// not it may send; this class chooses which of them the cycle's frames go
// to, and closes the way while a backup stands by.
class dxEngineOutputs {
  public:
    typedef std::vector<dxEngineListener::Event> Events;
    typedef std::function<std::unique_ptr<dxNodesChannel>()> NodesFactory;

    // Frames come from `cycle`; sockets from `sockets`; what happens is
    // added to `events`, for the engine to tell after the tick.
    dxEngineOutputs(dxBridgeCycle& cycle, dxUdpSocketFactory& sockets, Events& events);
    ~dxEngineOutputs() { Off(); }
    dxEngineOutputs(const dxEngineOutputs&) = delete;
    dxEngineOutputs& operator=(const dxEngineOutputs&) = delete;

    // Before the first tick: where the nodes output comes from (by default
    // a node of its own), and the discovery list shared with other streams.
    void SetNodesFactory(NodesFactory open) { m_openNodes = std::move(open); }
    void SetSacnDiscovery(std::shared_ptr<dxSacnDiscovery> discovery) {
        m_sacn.SetDiscovery(std::move(discovery));
    }

    // What was chosen, at the start of a tick: an Art-Net socket made on the
    // chooser's thread, the Port-Address, and a new output with the sACN
    // socket made for it (null: keep the one there is).
    void TakeArtnetSocket(std::unique_ptr<dxArtnetSocket> socket);
    void SetPortAddress(uint16_t portAddress);
    void Use(const dxOutputChoice& choice, std::unique_ptr<dxUdpSocket> sacnSocket);
    // Points the cycle at the outputs that may send now.
    void ChooseSink();

    // Once a tick, before the cycle's: the backup decides whether this tick
    // may send, then every output is told the time. After the cycle's: what
    // the outputs send on their own time (sACN's keep-alive and priorities).
    void BeforeTick();
    void AfterTick();
    // Between ticks: whether datagrams can be waited for, and waiting up to
    // `ms` for them, reading them as they come.
    bool CanWaitForDatagrams() const;
    void WaitForDatagrams(int ms);
    // Ends the sACN stream, lets go of port 6454 and the ears.
    void Off();
    // After the cycle's tick: what its data went out as since the last call,
    // for the bridge's synchronization.
    dxTickSends TakeTickSends();

    const dxOutputChoice& Choice() const { return m_output; }
    // The outputs' part of the state, the counters and the nodes.
    void AddState(dxEngineState* state) const;
    void AddCounters(dxBridgeCounters* counters) const;
    // True once after the node table changed.
    bool TakeNodesChanged();
    std::vector<dxArtnetNode::Node> Nodes() const;
    dxBackupStatus BackupStatus() const;
    // True once after the other sources of the universe were read again
    // (when they change, and every second for their times); `sources` then
    // holds them as of `at`.
    bool TakeSources(std::vector<dxSourceReport>* sources,
                     std::chrono::steady_clock::time_point* at);
    // The frames' datagrams the system refused so far, of Art-Net or of
    // sACN, and the reason for the last.
    uint64_t Refused(bool sacn, int* lastError) const {
        const CountingSink& c = sacn ? m_sacnCounter : m_artnetCounter;
        *lastError = c.lastError;
        return c.refused;
    }

  private:
    // Counts the datagrams that left through the sink it wraps, and those
    // the system refused, with the reason for the last.
    class CountingSink : public dxDmxSink {
      public:
        dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) override {
            const dxSendResult result = inner->SendFrame(portAddress, frame);
            sent += static_cast<uint64_t>(result.sent);
            refused += static_cast<uint64_t>(result.refused);
            if (result.refused > 0) lastError = result.lastError;
            if (result.sent > 0) {
                refusing = 0;
            } else if (result.refused > 0) {
                refusing = result.lastError;
            }
            return result;
        }
        dxDmxSink* inner = nullptr;
        uint64_t sent = 0;
        uint64_t refused = 0;
        int lastError = 0;
        int refusing = 0;  // the reason while nothing of it goes out
    };

    void UseArtnet(const dxOutputChoice& choice);
    void StartNodes(bool tell);
    void Listen();
    void TellSourceChanges(std::chrono::steady_clock::time_point now);
    void ServiceOutputs();
    uint16_t SacnUniverse() const;
    void Add(dxEngineListener::Event::Kind kind);

    dxBridgeCycle& m_cycle;
    dxUdpSocketFactory& m_sockets;
    Events& m_events;
    NodesFactory m_openNodes;

    dxOutputChoice m_output;
    dxArtnetAddressOutput m_address;
    std::unique_ptr<dxNodesChannel> m_nodes;
    bool m_nodesPortToldOpen = false;
    bool m_nodesChanged = false;
    // The other sources as last read, and as last told.
    std::vector<dxSourceReport> m_sources;
    std::chrono::steady_clock::time_point m_sourcesAt;
    uint64_t m_sourcesVersion = 0;
    bool m_sourcesChanged = false;
    dxSacnOutput m_sacn;
    dxBackupGate m_gate;  // whether this tick's outputs may send
    std::unique_ptr<dxFanOutSink> m_both;
    CountingSink m_artnetCounter;
    CountingSink m_sacnCounter;
    uint64_t m_artdmxTold = 0;  // by TakeTickSends
    uint64_t m_sacnDataTold = 0;
};
