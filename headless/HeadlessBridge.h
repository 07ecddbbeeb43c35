#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "artnet/ArtnetNode.h"
#include "artnet/ArtnetSocket.h"
#include "artnet/Destination.h"
#include "bridge/ArtnetSink.h"
#include "bridge/BridgeCycle.h"
#include "bridge/FanOutSink.h"
#include "bridge/NodesOutput.h"
#include "bridge/SacnSink.h"
#include "headless/BridgeConfig.h"
#include "headless/NodeLog.h"
#include "headless/StateLog.h"
#include "headless/ThrottledCount.h"

// The bridge without a window: the core, its Art-Net output and a log of one
// line per change of state.
class dxHeadlessBridge {
  public:
    typedef std::function<void(const std::string& line)> LogFunction;

    dxHeadlessBridge(dxDmxSource& source, const std::string& address, UniverseCode universe,
                     bool verbose, LogFunction log, uint16_t destinationPort = ArtDmxPacket::kPort);
    ~dxHeadlessBridge();

    // The destination that stands for "the nodes that want our universe",
    // found by Art-Net 4 discovery on port 6454.
    static bool IsNodesChoice(const std::string& address) {
        return address == dxNodesOutput::kChoice;
    }

    // False when the Art-Net socket could not be made; the reason was logged.
    // (With the nodes choice a port that cannot be bound is logged too, and
    // tried again every 5 s; nothing is sent until then.)
    bool Ready() const { return m_nodes != nullptr || (m_socket && m_socket->HasSocket()); }

    // A new destination, universe or verbosity (the config file was read
    // again): takes effect from the next tick, and the USB link stays up.
    void Reconfigure(const std::string& address, UniverseCode universe, bool verbose);
    // The same with the protocols: Art-Net (to the address or the nodes),
    // sACN (multicast, or unicast to the address when it is one), or both.
    // `identity` is sACN's source; a change of protocol or universe ends the
    // old sACN stream first. False (with `error`) when the sACN socket
    // cannot be had with these options.
    bool Reconfigure(const dxBridgeSettings& settings, const dxSacnSink::Identity& identity,
                     std::string* error);

    // Ticks that the clock had to skip because a tick or the system ran
    // late: logged at most once a minute, with their count.
    void ReportSkippedTicks(uint64_t skipped, std::chrono::steady_clock::time_point now);

    // One bridge tick, then the lines for whatever changed.
    void Tick();
    // Ticks every 25 ms on absolute deadlines until `stop` is set, or
    // `afterTick` (when given) returns false, then closes the source.
    void Run(const std::atomic<bool>& stop, const std::function<bool()>& afterTick = nullptr);

    const dxBridgeCycle& Bridge() const { return m_bridge; }
    // Where the frames go, in words, and the nodes sent to (nodes choice).
    std::string DestinationText() const;
    std::vector<std::string> NodeTexts() const;
    bool IsSendingToNodes() const { return m_nodes != nullptr; }
    // Where sACN goes, in words; empty without sACN.
    std::string SacnText() const;
    std::string ArtnetDestinationText() const;
    bool NodesPortOpen() const { return m_nodes != nullptr && m_nodes->IsOpen(); }
    size_t NodeCount() const { return m_nodes != nullptr ? m_nodes->Nodes().size() : 0; }

  private:
    void UseNodes(UniverseCode universe);
    void UseAddress(const std::string& address);
    bool UseSacn(const dxBridgeSettings& settings, const dxSacnSink::Identity& identity,
                 std::string* error);
    void EndSacn();
    void ChooseSink();
    void LogChanges();
    void LogPortState();
    void LogCountersEverySecond();
    void LogRefusedSends();

    dxDmxSource& m_source;
    LogFunction m_log;
    bool m_verbose = false;
    uint16_t m_destinationPort;
    dxDestination m_destination;
    std::unique_ptr<dxArtnetSocket> m_socket;
    std::unique_ptr<dxArtnetSink> m_sink;
    // The nodes choice, and whether the log last said its port is bound.
    // Only one of the two outputs exists at a time, so that port 6454 is
    // ours only while the nodes choice is.
    std::unique_ptr<dxNodesOutput> m_nodes;
    dxNodeLog m_nodeLog;
    bool m_loggedPortOpen = false;
    dxThrottledCount m_skippedTicks;
    dxThrottledCount m_refusedSends;
    uint64_t m_refusedSendsSeen = 0;
    // sACN, with or without Art-Net; the fan-out when both go.
    dxProtocol m_protocol = dxProtocol::ArtNet;
    std::unique_ptr<dxSacnSocket> m_sacnSocket;
    std::unique_ptr<dxSacnSink> m_sacnSink;
    std::unique_ptr<dxFanOutSink> m_both;
    dxSacnSocket::Options m_sacnOptions;
    dxSacnSink::Identity m_sacnIdentity;
    uint16_t m_sacnUniverse = 0;
    dxBridgeCycle m_bridge;
    dxStateLog m_stateLog;
    uint64_t m_ticks = 0;
    dxBridgeCounters m_countersAtLastSecond;
};
