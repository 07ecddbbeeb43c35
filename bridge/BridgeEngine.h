#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "artnet/ArtnetSocket.h"
#include "artnet/Destination.h"
#include "bridge/ArtnetSink.h"
#include "bridge/BridgeCycle.h"
#include "bridge/NodesOutput.h"
#include "bridge/SacnSink.h"
#include "sacn/SacnSocket.h"

// The bridge cycle and its outputs on a thread of their own, ticking every
// 25 ms on absolute deadlines (dxTickClock), as the dialog runs them: what
// blocks a window's thread (a slow paint, a message box, a window being
// dragged) never stops the DMX.
//
// The caller only hands over what the user chose and reads the state back.
// Choices go through a lock and take effect at the start of the next tick;
// everything else (the cycle, the source, the sockets, the node table) is
// the engine thread's alone while it runs.
class dxBridgeEngine {
  public:
    enum class Output {
        None,     // nothing is sent
        Address,  // Art-Net to an address or host name
        Nodes,    // Art-Net to the nodes that want the universe
        Sacn,     // sACN to the universe's multicast group
    };

    // What a view shows. Changes only when one of these does.
    struct State {
        bool connected = false;
        UniverseCode universe = 0;  // the universe being sent
        Output output = Output::None;
        bool nodesPortOpen = false;  // nodes: port 6454 is ours
        size_t nodeCount = 0;        // nodes: how many want the universe
        bool operator==(const State& o) const {
            return connected == o.connected && universe == o.universe && output == o.output &&
                   nodesPortOpen == o.nodesPortOpen && nodeCount == o.nodeCount;
        }
    };
    // Called on the engine thread after a tick that changed the state.
    typedef std::function<void()> StateListener;

    dxBridgeEngine(dxDmxSource& source, UniverseCode universe);
    // Stops first (see Stop).
    ~dxBridgeEngine();
    dxBridgeEngine(const dxBridgeEngine&) = delete;
    dxBridgeEngine& operator=(const dxBridgeEngine&) = delete;

    // The choices, from any thread; each takes effect at the next tick.
    void SetUniverse(UniverseCode universe);
    void UseAddress(const std::string& text);
    void UseNodes();
    void UseSacn(const dxSacnSink::Identity& identity);
    // The Art-Net socket for addresses. It is made by the caller, whose
    // thread may show its set-up failures; until it comes nothing is sent to
    // an address.
    void SetArtnetSocket(std::unique_ptr<dxArtnetSocket> socket);

    void Start(StateListener onChange = nullptr);
    // Stops the thread (within a tick), ends an sACN stream, leaves port
    // 6454 and closes the source. Safe to call more than once.
    void Stop();

    State GetState() const;
    // Ticks run since Start.
    uint64_t Ticks() const { return m_ticks; }

    // One tick on the caller's thread, for tests; not while running.
    void Tick();

  private:
    struct Choice {
        UniverseCode universe = 0;
        Output output = Output::None;
        std::string address;
        dxSacnSink::Identity sacn;
        uint64_t version = 0;  // counts every change
    };

    void Run();
    void ApplyChoice();
    void ChooseOutput(const Choice& choice);
    void EndSacn();
    void PublishState();
    void Choose(const std::function<void(Choice&)>& change);

    dxDmxSource& m_source;
    dxBridgeCycle m_bridge;

    mutable std::mutex m_mutex;  // guards the four below
    Choice m_choice;
    std::unique_ptr<dxArtnetSocket> m_handedSocket;
    State m_state;
    StateListener m_listener;

    // The engine thread's own.
    uint64_t m_appliedVersion = 0;
    Output m_output = Output::None;
    dxDestination m_destination;
    std::unique_ptr<dxArtnetSocket> m_artnet;
    std::unique_ptr<dxArtnetSink> m_artnetSink;
    std::unique_ptr<dxNodesOutput> m_nodes;
    std::unique_ptr<dxSacnSocket> m_sacnSocket;
    std::unique_ptr<dxSacnSink> m_sacnSink;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_ticks{0};
    bool m_stopped = false;
};
