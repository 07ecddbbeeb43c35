#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeEngine.h"
#include "bridge/InterfaceBinder.h"
#include "bridge/NodesPool.h"
#include "bridge/SacnDiscovery.h"
#include "bridge/SyncOutput.h"
#include "bridge/SyncRelease.h"
#include "bridge/UsbDmxSource.h"
#include "net/PortNeighbours.h"
#include "net/SharedPortFactory.h"
#include "service/BridgeConfig.h"
#include "service/PortNeighbourWatch.h"
#include "service/ProgressWatch.h"
#include "views/log/BridgeLog.h"
#include "views/status/BridgeStatus.h"

// The engines of one headless bridge, one per interface, and what they
// share: the choice of interface (serial number, port path), one socket on
// each port they listen on, one Art-Net node on port 6454 with an input for
// each, one sACN source (one CID, one universe discovery list). A file without [interface] sections
// is one engine on the first interface, as it has always been.
//
// Each engine ticks on its own thread and clock, all on one grid: an
// interface that stalls holds up only its own engine. With synchronization
// on, one sync packet a tick releases the data of every engine that ticked
// (dxSyncRelease, dxSyncOutput). This object lives on the main thread, which
// hands the engines their settings and reads their snapshots.
class dxBridgeSet {
  public:
    typedef std::function<void(const std::string& line)> LogFunction;

    // One interface's part: no sections gives one unnamed unit.
    struct UnitSettings {
        std::string name;
        dxInterfaceMatch match;
        bool matched = false;  // from a section: found by `match`
        dxBridgeSettings settings;
    };
    static std::vector<UnitSettings> UnitsFrom(const dxBridgeSettings& global,
                                               const std::vector<dxInterfaceSection>& sections);

    dxBridgeSet(const std::vector<UnitSettings>& units, LogFunction log);
    ~dxBridgeSet();

    // Hands each engine its outputs and starts it; false (with `error`) when
    // an output cannot be had.
    bool Start(std::string* error);
    // New settings for the same units (SIGHUP): every engine's outputs are
    // checked, and their sockets made, before any changes; false (with
    // `error`) when one could not be had, and then every unit runs on as it
    // was.
    bool Reconfigure(const std::vector<UnitSettings>& units, std::string* error);
    // Whether `units` are the same interfaces by the same names and matches.
    bool SameUnits(const std::vector<UnitSettings>& units) const;
    void Stop();

    // Waits (up to a second) until every engine has ticked since now.
    void WaitForTicks() const;
    // True while every engine ticks, or waits on its interface no longer
    // than a slow interface can hold it (dxProgressWatch): a hung one stops
    // systemd's watchdog, a slow device does not.
    bool AllMoving(dxProgressWatch::Clock::time_point now);
    // Updates the packet rates, and every few seconds tells of another
    // program on a port the backups listen on; for every pass of the main loop.
    void Update();

    size_t Size() const { return m_units.size(); }
    // The settings each unit runs with now.
    std::vector<UnitSettings> Units() const;
    // The sync packets sent so far: E1.31's, and ArtSync's.
    uint64_t SyncsSent() const { return m_syncOutput.SyncsSent(); }
    uint64_t ArtSyncsSent() const { return m_syncOutput.ArtSyncsSent(); }
    dxBridgeStatus Status(long pid, const std::vector<std::string>& log) const;
    // The one-line state for systemd ("Connected, universe 05, 2 nodes"; one
    // part per interface).
    std::string ServiceStatus() const;

  private:
    struct Unit;

    void WatchPortNeighbours();
    bool PickFirstPresent(dxDevicePath* path);

    dxSharedPortFactory m_ports;  // before the engines that use it
    dxSyncOutput m_syncOutput{m_ports};
    std::unique_ptr<dxSyncRelease> m_release;  // after the output it sends through
    std::vector<std::unique_ptr<Unit>> m_units;
    LogFunction m_log;
    dxPortNeighbourWatch m_neighbours{[](uint16_t port) { return OtherSocketsOnUdpPort(port); }};
    std::chrono::steady_clock::time_point m_neighboursChecked;
    std::string m_takenTold;  // the engine thread's: which interface was last told
    std::unique_ptr<dxInterfaceBinder> m_binder;
    std::unique_ptr<dxNodesPool> m_nodes;
    std::shared_ptr<dxSacnDiscovery> m_discovery;
    dxSacnSink::Identity m_identity;  // the one sACN source, once sACN is used
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

// What a reload checks of the units' outputs before it applies any (the
// multicast interface is one of this machine's): false, with the reasons.
bool CheckOutputs(const std::vector<dxBridgeSet::UnitSettings>& units, std::string* error);

// Without sections, with several interfaces present: which one the bridge
// takes (the first present) and how many it leaves alone; empty with one.
std::string TakenText(const std::vector<dxPresentInterface>& present);
// An interface present in words: "serial A1B2C3, port 1-1.4".
std::string PresentText(const dxPresentInterface& present);
// The sections whose match= finds no interface present, as warnings.
std::vector<std::string> UnmatchedSections(const std::vector<dxBridgeSet::UnitSettings>& units,
                                           const std::vector<dxPresentInterface>& present);

// A unit that sends sACN to its multicast group without multicast-interface=
// on a machine with no route to that group (a static address and no default
// route): a warning that names the remedy; empty otherwise.
std::string SacnRouteWarning(const dxBridgeSet::UnitSettings& unit);

// The synchronization asked for against what it would do: false (with
// `error`) for a sync universe that a section sends data on; `warnings` for
// a section left out of it, or a key that reaches no section.
bool CheckSync(const std::vector<dxBridgeSet::UnitSettings>& units, std::string* error,
               std::vector<std::string>* warnings);

// What a unit would do, in words: which interface, which universe, where
// its frames would go.
std::string Describe(const dxBridgeSet::UnitSettings& unit);

// The bridge's synchronization in words, as it would run: E1.31's sync
// only where sACN goes, ArtSync only where Art-Net goes.
std::string SyncText(const std::vector<dxBridgeSet::UnitSettings>& units);

// The words of a bridge's interface in its log lines: "[stage-left] ", after
// the line's "error: " or "warning: " so that the journal's priority holds.
std::string WithUnitName(const std::string& name, const std::string& line);
