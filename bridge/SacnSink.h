#pragma once

#include <chrono>
#include <string>

#include <memory>

#include "bridge/DmxSink.h"
#include "bridge/SacnDiscovery.h"
#include "net/UdpSocket.h"
#include "sacn/AddressPriority.h"
#include "sacn/E131Packet.h"

// Sends the bridge's frames as sACN (E1.31): to the universe's multicast
// group, or unicast to one address.
//
// The cycle calls SendFrame on Art-Net's cadence: a burst of four on every
// change, then once every 41 ticks (1,025 ms). E1.31 wants non-changing data
// at least every second (one packet every 800 to 1,000 ms after three of the
// same data), so the burst is sent as it comes and the keep-alive is the
// sink's own, from Tick(): 900 ms after the last packet. Art-Net's cadence
// is left exactly as it is.
//
// The stream is ended with three packets marked Stream_Terminated when the
// universe changes, when the interface is lost, and on Terminate() (exit),
// so that receivers let go of the universe at once rather than after 2.5 s.
//
// With synchronization every data packet names the sync universe, and
// receivers hold it until that universe's sync packet (sent by the bridge
// once all its interfaces have sent their tick's data). With per-address
// priorities a 0xDD packet of 512 priorities goes on the same universe and
// sequence: with the stream's start and after a change, then on the next
// three ticks, then with the keep-alive's period.
class dxSacnSink : public dxDmxSink {
  public:
    typedef std::chrono::steady_clock Clock;
    static constexpr std::chrono::milliseconds kKeepAlive{900};
    static constexpr std::chrono::seconds kDiscoveryInterval{10};
    static const int kTerminationPackets = 3;
    // Packets closer than this belong to one burst (they come a tick apart).
    static constexpr std::chrono::milliseconds kBurstTicks{60};
    // 0xDD packets at a start or a change: the first and three repeats.
    static const int kPriorityBurst = 4;

    struct Identity {
        dxCid cid = {};
        std::string sourceName;
        uint8_t priority = e131::kDefaultPriority;
    };

    // `discovery`: the list of the source's universes, shared with the other
    // streams of the same source; by default this stream's own.
    dxSacnSink(dxUdpSocket& sender, Identity identity,
               std::shared_ptr<dxSacnDiscovery> discovery = nullptr);
    ~dxSacnSink() override;

    // 0 (the default): the Port-Address + 1, as sACN has no universe 0.
    void SetFixedUniverse(uint16_t universe) { m_fixedUniverse = universe; }
    // A new priority for the packets from now on: the stream goes on.
    void SetPriority(uint8_t priority) { m_identity.priority = priority; }
    // 0 (the default): the universe's multicast group.
    void SetUnicast(uint32_t address) { m_unicast = address; }
    // The sync universe every data packet names (0: none), and whether
    // receivers may go on unsynchronized when its sync packets stop.
    void SetSync(uint16_t syncAddress, bool force) {
        m_syncAddress = syncAddress;
        m_forceSync = force;
    }
    // Per-address priorities from now on (null: none); a change is sent at
    // once, with its repeats.
    void SetAddressPriorities(const dxAddressPriorities* priorities);
    uint16_t FixedUniverse() const { return m_fixedUniverse; }
    uint32_t Unicast() const { return m_unicast; }

    dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) override;
    // Every tick, whether or not this tick may send: SetTime before the
    // cycle's (the sink keeps its own time), Service after it. When it may,
    // Service sends the keep-alive, the priorities and the discovery, and
    // ends the stream when the interface is lost: after the cycle's data,
    // so that a tick's data has all gone when its sync is due. Tick is the
    // two at once.
    void SetTime(Clock::time_point now) { m_now = now; }
    void Service(bool connected, bool maySend = true);
    void Tick(Clock::time_point now, bool connected, bool maySend = true) {
        SetTime(now);
        Service(connected, maySend);
    }
    // Ends the stream (exit, a change of protocol).
    void Terminate();

    // The universe being sent (0 before the first frame), and where to.
    uint16_t Universe() const { return m_universe; }
    uint32_t Destination() const;
    // Every packet that left, keep-alives and terminations included.
    uint64_t PacketsSent() const { return m_packetsSent; }
    // Of them, the data packets (levels, priorities, terminations): what a
    // sync packet releases.
    uint64_t DataPacketsSent() const { return m_dataSent; }

  private:
    dxSendResult Send(uint8_t options, uint8_t startCode = e131::kStartCodeLevels);
    void SendPrioritiesIfDue();
    void TerminateStream();

    dxUdpSocket& m_sender;
    Identity m_identity;
    uint16_t m_fixedUniverse = 0;
    uint32_t m_unicast = 0;
    uint16_t m_universe = 0;
    uint8_t m_sequence = 0;
    DmxFrame m_frame = {};
    int m_sameSent = 0;  // packets of the current data sent
    bool m_streaming = false;
    bool m_wasConnected = false;
    Clock::time_point m_now;
    Clock::time_point m_lastSend;
    Clock::time_point m_lastFrameSend;  // the last packet the cycle asked for
    std::shared_ptr<dxSacnDiscovery> m_discovery;
    uint64_t m_packetsSent = 0;
    uint64_t m_dataSent = 0;
    uint16_t m_syncAddress = 0;
    bool m_forceSync = true;
    bool m_hasPriorities = false;
    dxAddressPriorities m_priorities = {};
    int m_priorityRepeats = 0;  // 0xDD packets still to send on consecutive ticks
    Clock::time_point m_lastPrioritySend;
};
