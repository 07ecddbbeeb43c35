#pragma once

#include <cstdint>

#include "bridge/DmxSink.h"
#include "bridge/DmxSource.h"
#include "dmx/DmxFrame.h"

namespace bridge {

const int kTickMs = 25;
const int kRetryDelayMs = 5000;
const uint32_t kRefreshOnChange = 43;
const uint32_t kSendThreshold = 40;
const uint32_t kRefreshReload = 40;

}  // namespace bridge

// What the bridge counted since it was made; for logs and monitors.
struct dxBridgeCounters {
    uint64_t packetsSent = 0;  // datagrams that left
    // The engine's: of them, Art-Net's and sACN's (keep-alives, stream ends
    // and discovery included).
    uint64_t artnetSent = 0;
    uint64_t sacnSent = 0;
    uint64_t framesChanged = 0;
    uint64_t sendsRefused = 0;  // datagrams the system refused
    int lastSendError = 0;      // why the last one was refused
};

// The bridge cycle, one call of Tick() every 25 ms.
//
// Not connected: count the reconnect delay down and, when it has run out, try
// to connect (again 5000 ms later if that fails). Connected: exchange one DMX
// frame, note a change, send the frame while the countdown is 40 or more (a
// burst of four on a change, then one every 41 ticks), and count down. A reply
// to another command skips the tick and keeps the link; a failed exchange
// closes the source and the next tick reconnects. The frame and the countdown
// survive a reconnect, so an unchanged frame causes no burst afterwards.
class dxBridgeCycle {
  public:
    // `sink` may be null: packets that fall due then are not sent, and the
    // countdown runs on as if they had been.
    dxBridgeCycle(dxDmxSource& source, dxDmxSink* sink);

    void Tick();

    void SetSink(dxDmxSink* sink) { m_sink = sink; }
    // The next four ticks send, as after a change: a backup taking over.
    void Burst() { m_in.refresh = bridge::kRefreshOnChange; }
    void SetUniverse(UniverseCode universe) { m_in.universe = universe; }
    UniverseCode Universe() const { return m_in.universe; }
    // The Net of the Port-Address (0-127); the universe gives Sub-Net and
    // Universe. 0 unless set.
    void SetNet(uint8_t net) { m_net = static_cast<uint8_t>(net & 0x7F); }
    uint8_t Net() const { return m_net; }
    // The 15-bit Port-Address the frames go to.
    uint16_t PortAddress() const {
        return static_cast<uint16_t>((m_net << 8) | (m_in.universe & 0xFF));
    }

    bool IsConnected() const { return m_connected; }
    // True while connected and the last exchange was answered with another
    // command's reply: the link is up but nothing is being sent.
    bool IsAnsweringWrongly() const {
        return m_connected && m_lastExchange == ExchangeResult::OtherReply;
    }
    const DmxPort& Input() const { return m_in; }
    const dxBridgeCounters& Counters() const { return m_counters; }
    int32_t ReconnectDelayMs() const { return m_reconnectDelayMs; }

  private:
    void TryToConnect();
    void ExchangeAndSend();
    void SendIfDue();
    void CountDown();

    dxDmxSource& m_source;
    dxDmxSink* m_sink;
    DmxPort m_in = {};
    uint8_t m_net = 0;
    DmxPort m_out = {};  // all zero for the whole run: the interface's DMX output is not used
    bool m_connected = false;
    int32_t m_reconnectDelayMs = 0;
    ExchangeResult m_lastExchange = ExchangeResult::Received;
    dxBridgeCounters m_counters;
};
