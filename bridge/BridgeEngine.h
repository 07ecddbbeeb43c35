#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "artnet/ArtnetSocket.h"
#include "bridge/BridgeCycle.h"
#include "bridge/EngineListener.h"
#include "bridge/EngineOutputs.h"
#include "bridge/EngineState.h"
#include "bridge/NodesChannel.h"
#include "bridge/OutputChoice.h"
#include "bridge/SacnDiscovery.h"
#include "bridge/SacnSink.h"
#include "bridge/TickClock.h"
#include "bridge/TickSends.h"
#include "net/UdpSocketFactory.h"

// The one place where a bridge runs: the cycle over one DMX source and its
// outputs (dxEngineOutputs), on a thread of its own that ticks every 25 ms
// on absolute deadlines (dxTickClock). What blocks a front end's thread (a slow paint, a
// message box, a reload, a slow status client) never stops the DMX.
//
// Front ends hand over what was chosen and read the state back; views
// listen (dxEngineListener). Choices go through a lock and take effect at
// the start of the next tick; everything else (the cycle, the source, the
// sockets, the node table) is the engine thread's alone while it runs.
class dxBridgeEngine {
  public:
    // The output as the dialog names it.
    enum class Output {
        None,     // nothing is sent
        Address,  // Art-Net to an address or host name (sACN may go too)
        Nodes,    // Art-Net to the nodes that want the universe (sACN may go too)
        Sacn,     // sACN only
    };

    struct State : dxEngineState {
        Output output = Output::None;
        bool operator==(const State& o) const {
            return output == o.output && dxEngineState::operator==(o);
        }
    };
    // Called on the engine thread after a tick that changed the state.
    typedef std::function<void()> StateListener;

    // Every socket of its outputs comes from `sockets`.
    dxBridgeEngine(dxDmxSource& source, UniverseCode universe,
                   dxUdpSocketFactory& sockets = dxUdpSocketFactory::System());
    // Stops first (see Stop).
    ~dxBridgeEngine();
    dxBridgeEngine(const dxBridgeEngine&) = delete;
    dxBridgeEngine& operator=(const dxBridgeEngine&) = delete;

    // The choices, from any thread; each takes effect at the next tick.
    void SetUniverse(UniverseCode universe);
    // Checks the choice first, on the caller's thread: the multicast
    // interface must be one of this machine's, and the sockets it needs are
    // made here (a new sACN socket; the Art-Net socket the first time an
    // address is chosen), so that their set-up failures reach the caller.
    // False (with `error`) when a check fails: then nothing changes, and the
    // outputs run on as they were.
    bool Choose(const dxOutputChoice& choice, std::string* error);
    // The same with a new Port-Address (Net, and the universe's Sub-Net and
    // Universe), all at the same tick.
    bool Choose(UniverseCode universe, uint8_t net, const dxOutputChoice& choice,
                std::string* error);
    // A choice checked, with the sockets it needs made, ready to be handed
    // over: several engines check all of theirs first, and hand them over
    // only when every one could be had (a reload applied whole or not at
    // all).
    struct Prepared {
        dxOutputChoice output;
        bool setUniverse = false;
        UniverseCode universe = 0;
        uint8_t net = 0;
        std::unique_ptr<dxArtnetSocket> artnetSocket;
        std::unique_ptr<dxUdpSocket> sacnSocket;
    };
    bool Prepare(const dxOutputChoice& choice, Prepared* prepared, std::string* error);
    void Commit(Prepared prepared);
    // What can be checked of a choice without an engine: that its multicast
    // interface is one of this machine's.
    static bool Check(const dxOutputChoice& choice, std::string* error);
    // The dialog's entries.
    void UseAddress(const std::string& text);
    void UseNodes();
    void UseSacn(const dxSacnSink::Identity& identity);
    // The engine makes its own sockets, in Choose. Tests hand it an Art-Net
    // socket of their own instead (one that sends to a test's port).
    void SetArtnetSocket(std::unique_ptr<dxArtnetSocket> socket);
    // Where the nodes output comes from: by default a node of the engine's
    // own; several engines share one (dxNodesPool). Before Start.
    typedef dxEngineOutputs::NodesFactory NodesFactory;
    void SetNodesFactory(NodesFactory open) { m_outputs.SetNodesFactory(std::move(open)); }
    // One discovery list for the sACN streams of several engines. Before Start.
    void SetSacnDiscovery(std::shared_ptr<dxSacnDiscovery> discovery) {
        m_outputs.SetSacnDiscovery(std::move(discovery));
    }
    // The engines of one bridge tick on one grid, so that their universes
    // can be released together: tick n is due at `origin` + n periods. After
    // each tick, `report` is told its number on that grid and what its data
    // went out as (on the engine's thread; it must not block). Before Start.
    typedef std::function<void(uint64_t tick, const dxTickSends& sends)> TickReport;
    void SetTickGrid(std::chrono::steady_clock::time_point origin, TickReport report);
    // Views, before Start; they must outlive the engine's thread.
    void AddListener(dxEngineListener* listener);

    void Start(StateListener onChange = nullptr);
    // Stops the thread (within a tick), ends an sACN stream, leaves port
    // 6454 and closes the source. Safe to call more than once.
    void Stop();

    State GetState() const;
    // The state, the levels, the counters and the nodes as of the last tick.
    dxEngineSnapshot Snapshot() const;
    // Ticks run so far.
    uint64_t Ticks() const { return m_ticks; }

    // One tick on the caller's thread, for tests; not while running.
    void Tick();

  private:
    struct Choice {
        UniverseCode universe = 0;
        uint8_t net = 0;
        dxOutputChoice output;
        uint64_t version = 0;        // counts every change
        uint64_t outputVersion = 0;  // counts changes of output
    };

    void Run();
    dxTickClock::Clock::time_point FirstDue() const;
    void WaitForNextTick(dxTickClock& clock);
    void ApplyChoice();
    void Publish();
    State CurrentState() const;
    void TellRefusedSends(const dxEngineState& state);
    dxBridgeCounters Counters() const;
    void Tell(dxEngineListener::Event event, const dxEngineState& state);
    void ChooseLocked(const std::function<void(Choice&)>& change);
    bool ChooseOutput(const UniverseCode* universe, uint8_t net, const dxOutputChoice& choice,
                      std::string* error);

    dxDmxSource& m_source;
    dxUdpSocketFactory& m_sockets;
    dxBridgeCycle m_bridge;
    std::vector<dxEngineListener*> m_listeners;

    mutable std::mutex m_mutex;  // guards the seven below
    Choice m_choice;
    std::unique_ptr<dxArtnetSocket> m_handedSocket;
    bool m_artnetSocketMade = false;
    std::unique_ptr<dxUdpSocket> m_handedSacnSocket;
    State m_state;
    dxEngineSnapshot m_snapshot;
    StateListener m_onChange;

    // The engine thread's own.
    uint64_t m_appliedVersion = 0;
    uint64_t m_appliedOutputVersion = 0;
    std::vector<dxEngineListener::Event> m_pendingEvents;
    dxEngineOutputs m_outputs;           // after the events it adds to
    uint64_t m_refusedTold[2] = {0, 0};  // Art-Net's, sACN's
    bool m_published = false;
    dxTickClock::Clock::time_point m_gridOrigin;  // set before Start
    TickReport m_report;
    dxTickClock::Clock::time_point m_due;  // the tick under way's deadline on the grid

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_ticks{0};
    bool m_stopped = false;
};
