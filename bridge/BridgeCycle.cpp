/*
 * Each tick does one thing: exchange, wait or connect. A good reply runs through compare, send and
 * count down in that order, so a change is sent in the same tick.
 */
#include "bridge/BridgeCycle.h"

#include <cstring>

dxBridgeCycle::dxBridgeCycle(dxDmxSource& source, dxDmxSink* sink)
    : m_source(source), m_sink(sink) {
    m_in.universe = 0x2FF;
    m_out.universe = 0x200;
}

void dxBridgeCycle::Tick() {
    if (m_connected) {
        ExchangeAndSend();
    } else if (m_reconnectDelayMs > bridge::kTickMs) {
        // After a failed try, 199 ticks count 5000 down to 25 and the 200th tries again.
        m_reconnectDelayMs -= bridge::kTickMs;
    } else {
        TryToConnect();
    }
}

void dxBridgeCycle::TryToConnect() {
    if (m_source.Connect()) {
        m_connected = true;
        m_lastExchange = ExchangeResult::Received;
    } else {
        m_reconnectDelayMs = bridge::kRetryDelayMs;
    }
}

void dxBridgeCycle::ExchangeAndSend() {
    // Slots that a short reply does not deliver keep the previous frame's values.
    DmxFrame reply;
    std::memcpy(reply, m_in.data, sizeof(reply));

    m_lastExchange = m_source.Exchange(m_out.data, reply);
    if (m_lastExchange == ExchangeResult::LinkFailed) {
        m_source.Close();
        m_connected = false;
        m_reconnectDelayMs = 0;
        return;
    }
    // The countdown stands still for this tick.
    if (m_lastExchange == ExchangeResult::OtherReply) return;

    if (std::memcmp(reply, m_in.data, sizeof(reply)) != 0) {
        std::memcpy(m_in.data, reply, sizeof(reply));
        // 43, 42, 41 and 40 reach the threshold, which makes the burst of four.
        m_in.refresh = bridge::kRefreshOnChange;
        ++m_counters.framesChanged;
    }
    SendIfDue();
    CountDown();
}

void dxBridgeCycle::SendIfDue() {
    if (m_in.refresh < bridge::kSendThreshold || m_in.universe == 0 || m_sink == nullptr) return;
    const dxSendResult result = m_sink->SendFrame(PortAddress(), m_in.data);
    m_counters.packetsSent += static_cast<uint64_t>(result.sent);
    m_counters.sendsRefused += static_cast<uint64_t>(result.refused);
    // The last error outlives later successful sends.
    if (result.refused > 0) m_counters.lastSendError = result.lastError;
}

void dxBridgeCycle::CountDown() {
    if (m_in.refresh != 0) {
        --m_in.refresh;
    } else {
        // 40 sends, 39 to 0 are silent, and this reload makes the period 41 ticks.
        m_in.refresh = bridge::kRefreshReload;
    }
}
