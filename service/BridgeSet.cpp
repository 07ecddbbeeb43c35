/*
 * Runs one engine per configured DMX USB interface and holds the parts the engines share: the sACN
 * identity, the binder that assigns interfaces, the tick grid and the synchronization output.
 * UnitsFrom turns the settings into units, the constructor wires an engine for each, and Start
 * passes the initial settings through Reconfigure, the same path a reload takes, before the
 * threads begin. While running, each engine reports its tick's sends to the shared release, which
 * passes them to the sync output. Update, Status and ServiceStatus read engine snapshots from
 * outside. The free functions check or describe settings using the same derivation the engines are
 * given, so text and behaviour agree.
 */
#include "service/BridgeSet.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <direct.h>
#include <winsock2.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "bridge/SourceName.h"
#include "net/Ipv4Text.h"
#include "net/Routes.h"
#include "sacn/Cid.h"
#include "views/log/EngineText.h"

namespace {

// Another source of the universe as the status tells it.
dxSourceStatus SourceStatusOf(const dxSourceReport& r, std::chrono::steady_clock::time_point now) {
    dxSourceStatus o;
    const bool sacn = r.source.protocol == dxHeardSource::Protocol::Sacn;
    o.protocol = sacn ? "sacn" : "artnet";
    o.address = DottedQuad(r.source.address);
    // A CID belongs to sACN, so for an Art-Net source the field stays empty.
    if (sacn) o.cid = CidText(r.source.cid);
    o.name = r.source.name;
    o.priority = r.source.priority;
    if (r.source.hasSlots) o.slots = AddressPrioritiesText(r.source.slots);
    o.role = RoleName(r.verdict.role);
    o.outcome = OutcomeText(r.verdict);
    o.warn = r.verdict.warn;
    // Clamped at zero, so a source whose lastHeard is later than the given now does not show a
    // negative age.
    o.heardAgo = std::max(0.0, std::chrono::duration<double>(now - r.source.lastHeard).count());
    return o;
}

}  // namespace

namespace {

// Integer division: a tick of 25 ms would give 40, and one of 30 ms would give 33, the remainder
// being dropped.
const uint64_t kTicksPerSecond = 1000 / bridge::kTickMs;

// Where the sACN source's CID is kept, so that it stays the same across
// restarts: the service's state folder, else the user's.
std::string CidFolder() {
    // The first variable that is set decides, and the later ones are not looked at. With none of
    // the three set, the CID is kept in the working directory.
    std::string folder;
    if (const char* state = std::getenv("STATE_DIRECTORY")) {
        // systemd separates several state directories with colons, and the first is used:
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a". Without a colon, find returns npos and
        // substr keeps the whole text.
        folder = std::string(state).substr(0, std::string(state).find(':'));
    } else if (const char* xdg = std::getenv("XDG_STATE_HOME")) {
        folder = std::string(xdg) + "/veldrin-bridge";
    } else if (const char* home = std::getenv("HOME")) {
        folder = std::string(home) + "/.local/state/veldrin-bridge";
    } else {
        folder = ".";
    }
    return folder;
}

// Loading, the warning about a CID that cannot be kept, and the bridge log's SetCidFile all take
// the path from here, so they name the same file.
std::string CidPath() {
    return CidFolder() + "/sacn-cid";
}

// The CID's folder made, as mkdir -p does.
void MakeCidFolder() {
    const std::string folder = CidFolder();
    std::string made;
    // Searching from at + 1 skips a leading slash, so no empty path is made. "/home/a/state" makes
    // "/home", then "/home/a", and when find returns npos substr gives the whole folder and the
    // loop ends. The results are ignored because existing parents fail here as a matter of course;
    // a folder that really is missing shows when the CID cannot be kept.
    for (size_t at = 0; at != std::string::npos;) {  // mkdir -p
        at = folder.find('/', at + 1);
        made = folder.substr(0, at);
#ifdef _WIN32
        _mkdir(made.c_str());
#else
        mkdir(made.c_str(), 0700);
#endif
    }
}

// The source's name, with the CID of this machine's bridge.
dxSacnSink::Identity SacnIdentity(const dxBridgeSet::LogFunction& log) {
    dxSacnSink::Identity identity;
    identity.sourceName = BridgeSourceName();
    MakeCidFolder();
    const std::string path = CidPath();
    // The call stands before the test of log, so the CID is loaded or created even without a log
    // function. A failure is only warned about: the identity is still returned and used for this
    // run.
    if (!LoadOrCreateCid(path, &identity.cid) && log) {
        log("warning: the sACN CID cannot be kept in " + path +
            "; receivers will see a new source after a restart");
    }
    return identity;
}

// The headless bridge's settings as the engine's choice of outputs: Art-Net
// to the address or the nodes; sACN to the universe's group, or unicast to
// the address when only sACN goes and the address is one. "nodes" is an
// Art-Net choice: with sACN alone, sACN goes to the group.
dxOutputChoice OutputChoiceFor(const dxBridgeSettings& settings,
                               const dxSacnSink::Identity& identity) {
    dxOutputChoice choice;
    // The protocol has a third value for both, which is why the two blocks below test for "not the
    // other one" instead of for equality: with both, each block runs.
    const bool nodes = settings.address == dxNodesOutput::kChoice;
    if (settings.protocol != dxProtocol::Sacn) {
        choice.artnet = nodes ? dxOutputChoice::Artnet::Nodes : dxOutputChoice::Artnet::Address;
        choice.address = nodes ? std::string() : settings.address;
    }
    if (settings.protocol != dxProtocol::ArtNet) {
        choice.sacn = true;
        choice.sacnUniverse = settings.sacnUniverse;
        choice.sacnSocket.multicastInterface = settings.multicastInterface;
        choice.sacnSocket.ttl = settings.ttl;
        choice.sacnIdentity = identity;
        choice.sacnIdentity.priority = settings.priority;
        // The address is taken for sACN unicast only when sACN goes alone, as with both protocols
        // it belongs to Art-Net. It must also have been given, so a default address does not
        // switch multicast off. A text that does not parse as a dotted quad leaves sacnUnicast as
        // it was, and the rest of this code reads 0 there as multicast.
        uint32_t unicast = 0;
        if (settings.protocol == dxProtocol::Sacn && settings.addressGiven &&
            ParseDottedQuad(settings.address, &unicast)) {
            choice.sacnUnicast = unicast;
        }
    }
    if (choice.sacn) {
        choice.sacnSync = settings.syncUniverse;
        choice.sacnForceSync = settings.syncForce;
        choice.hasAddressPriorities = settings.hasAddressPriorities;
        choice.addressPriorities = settings.addressPriorities;
    }
    if (settings.backup) {
        choice.backupTimeout = std::chrono::milliseconds(settings.backupTimeoutMs);
        choice.backupPrimary = settings.backupPrimary;
    }
    return choice;
}

// The bridge-wide synchronization of these units: their global settings,
// sACN's sync from the multicast options of the first that sends sACN.
dxSyncOutput::Settings SyncSettingsFor(const std::vector<dxBridgeSet::UnitSettings>& units,
                                       const dxCid& cid) {
    dxSyncOutput::Settings sync;
    // The bridge-wide options are read from the first unit, which stands for all of them. Without
    // units the defaults are returned, as there is no first one to read.
    if (units.empty()) return sync;
    const dxBridgeSettings& bridge = units.front().settings;
    sync.cid = cid;
    for (const dxBridgeSet::UnitSettings& u : units) {
        // Artsync is taken over only if some unit sends Art-Net. Otherwise it keeps its default,
        // so an option without effect is not configured or shown as active.
        if (u.settings.protocol != dxProtocol::Sacn) sync.artsync = bridge.artsync;
    }
    for (const dxBridgeSet::UnitSettings& u : units) {
        if (u.settings.protocol == dxProtocol::ArtNet) continue;
        // One sync sender serves the whole bridge, so one unit has to supply its network interface
        // and TTL. With units Art-Net, sACN on A and sACN on B, A's are used and the break keeps B
        // from replacing them.
        sync.sacnSync = bridge.syncUniverse;
        sync.multicast.multicastInterface = u.settings.multicastInterface;
        sync.multicast.ttl = u.settings.ttl;
        break;
    }
    return sync;
}

const char* ArtnetWord(dxOutputChoice::Artnet artnet) {
    switch (artnet) {
        case dxOutputChoice::Artnet::Address:
            return "address";
        case dxOutputChoice::Artnet::Nodes:
            return "nodes";
        case dxOutputChoice::Artnet::None:
            break;
    }
    return "none";
}

}  // namespace

// Tells what a unit will send, for a person to read. The outputs come from OutputChoiceFor with a
// blank identity, so the text follows the same rules as the engine, and no CID folder or file is
// made just to describe settings.
std::string Describe(const dxBridgeSet::UnitSettings& unit) {
    const dxBridgeSettings& s = unit.settings;
    std::string text = unit.name.empty()
                           ? std::string("the first interface present")
                           : "[interface " + unit.name + "] (" + unit.match.Text() + ")";
    text += ": universe " + PortAddressText(s.net, s.universe);
    const dxOutputChoice choice = OutputChoiceFor(s, dxSacnSink::Identity());
    if (choice.artnet == dxOutputChoice::Artnet::Nodes) {
        text += ", Art-Net to the nodes that want it";
    } else if (choice.artnet == dxOutputChoice::Artnet::Address) {
        text += ", Art-Net to " + choice.address;
    }
    if (choice.sacn) {
        const uint16_t universe = SacnUniverseOf(s);
        text += ", sACN universe " + std::to_string(universe) + " to " +
                (choice.sacnUnicast != 0
                     ? DottedQuad(choice.sacnUnicast)
                     : DottedQuad(e131::MulticastGroup(universe)) + " (multicast)") +
                ", priority " + std::to_string(s.priority);
        if (s.hasAddressPriorities) {
            text += ", address priority " + AddressPrioritiesText(s.addressPriorities);
        }
    }
    if (s.backup) {
        // Dividing by 1000.0 keeps fractions: 2500 ms is passed on as 2.5 seconds.
        text += ", backup: sends only after " + SecondsText(s.backupTimeoutMs / 1000.0) +
                " without its primary, " +
                (s.backupPrimary != 0
                     ? "the host " + DottedQuad(s.backupPrimary) + " alone (primary=)"
                     : std::string("any source that covers its slots at its priority or above "
                                   "(name one with primary=ADDRESS)"));
    }
    return text;
}

// Checks the sync options across the units. Only a clash of universes fails and sets the error;
// options without effect, or units left out of the synchronization, add to the warnings and still
// return true. Both protocols on one unit count for sACN and for Art-Net alike.
bool CheckSync(const std::vector<dxBridgeSet::UnitSettings>& units, std::string* error,
               std::vector<std::string>* warnings) {
    if (units.empty()) return true;
    const dxBridgeSettings& bridge = units.front().settings;
    auto named = [](const dxBridgeSet::UnitSettings& u) {
        return u.name.empty() ? std::string("the interface") : "[interface " + u.name + "]";
    };
    bool anySacn = false, anyArtnet = false;
    for (const dxBridgeSet::UnitSettings& u : units) {
        anySacn |= u.settings.protocol != dxProtocol::ArtNet;
        anyArtnet |= u.settings.protocol != dxProtocol::Sacn;
    }
    const uint16_t sync = bridge.syncUniverse;
    for (const dxBridgeSet::UnitSettings& u : units) {
        // A sync universe of 0 means no sACN synchronization, so nothing can clash. With
        // sync-universe=7, a unit whose sACN universe resolves to 7 is refused, while an
        // Art-Net-only unit is passed over whatever its numbers.
        if (sync == 0 || u.settings.protocol == dxProtocol::ArtNet) continue;
        if (SacnUniverseOf(u.settings) != sync) continue;
        *error = "sync-universe=" + std::to_string(sync) + " is also the sACN universe of " +
                 named(u) +
                 ": its sync packets would reach every receiver of that universe; choose a "
                 "universe that no section sends for sync-universe=";
        return false;
    }
    if (sync != 0 && !anySacn) {
        warnings->push_back("sync-universe=" + std::to_string(sync) +
                            " does nothing: no interface sends sACN (send protocol=sacn or "
                            "protocol=both)");
    }
    if (bridge.artsync && !anyArtnet) {
        warnings->push_back(
            "artsync=on does nothing: no interface sends Art-Net (send protocol=artnet or "
            "protocol=both)");
    }
    // Reached only when sACN units really are synchronized and Art-Net is not. Units that send
    // both protocols are not named; the warning is for those with Art-Net alone.
    if (sync != 0 && anySacn && !bridge.artsync) {
        for (const dxBridgeSet::UnitSettings& u : units) {
            if (u.settings.protocol != dxProtocol::ArtNet) continue;
            warnings->push_back(named(u) +
                                " sends Art-Net only and is not synchronized with the sACN "
                                "universes: set artsync=on to release it with them");
        }
    }
    return true;
}

// The settings go through SyncSettingsFor first, so the text tells the synchronization in effect,
// not merely the options given. The result is put into a fresh dxBridgeSettings because the
// overload that words it takes that type.
std::string SyncText(const std::vector<dxBridgeSet::UnitSettings>& units) {
    const dxSyncOutput::Settings sync = SyncSettingsFor(units, dxCid());
    dxBridgeSettings on;
    on.syncUniverse = sync.sacnSync;
    on.syncForce = !units.empty() && units.front().settings.syncForce;
    on.artsync = sync.artsync;
    return SyncText(on);
}

// Puts the unit's name behind a leading severity, so that the severity stays first in the line:
// for the unit "left", "error: no socket" becomes "error: [left] no socket". A line without one of
// the two prefixes gets the name in front, and a unit without a name leaves the line unchanged.
std::string WithUnitName(const std::string& name, const std::string& line) {
    if (name.empty()) return line;
    for (const char* severity : {"error: ", "warning: "}) {
        const size_t n = std::strlen(severity);
        if (line.compare(0, n, severity) == 0)
            return line.substr(0, n) + "[" + name + "] " + line.substr(n);
    }
    return "[" + name + "] " + line;
}

// Packets that left in the last whole second, from the engine's counters.
class PacketRate {
  public:
    // The first call only stores the counters as a base, so both rates read 0 until a later one.
    // With 40 ticks a second, a base taken at tick 10 sets the next at 50, and calls before that
    // change nothing. The difference covers the time since the base, so it is a rate per second
    // only if this is called several times a second.
    void Update(const dxEngineSnapshot& snapshot) {
        if (snapshot.ticks < m_nextTick) return;
        if (m_nextTick != 0) {
            m_artnet = static_cast<double>(snapshot.counters.artnetSent - m_last.artnetSent);
            m_sacn = static_cast<double>(snapshot.counters.sacnSent - m_last.sacnSent);
        }
        m_last = snapshot.counters;
        m_nextTick = snapshot.ticks + kTicksPerSecond;
    }
    double Artnet() const { return m_artnet; }
    double Sacn() const { return m_sacn; }

  private:
    // 0 means that no base has been taken; after the first update it is at least kTicksPerSecond.
    uint64_t m_nextTick = 0;
    dxBridgeCounters m_last;
    double m_artnet = 0;
    double m_sacn = 0;
};

struct dxBridgeSet::Unit {
    // What the unit runs with. Reconfigure replaces the settings in it once they are committed;
    // name and match stay as constructed.
    UnitSettings spec;
    // Declared before the engine, which holds a reference to it: members are destroyed in reverse
    // order, so the engine goes first.
    std::unique_ptr<dxUsbDmxSource> source;
    std::unique_ptr<dxBridgeEngine> engine;
    LogFunction log;
    // The engine holds this as a listener by raw pointer, yet it is destroyed before the engine.
    // The set's destructor therefore stops the engines before any unit goes.
    std::unique_ptr<dxBridgeLog> bridgeLog;
    PacketRate rate;
    dxProgressWatch ticking;
};

std::vector<dxBridgeSet::UnitSettings> dxBridgeSet::UnitsFrom(
    const dxBridgeSettings& global, const std::vector<dxInterfaceSection>& sections) {
    std::vector<UnitSettings> units;
    // Without sections there is one unit with no name and the global settings. Its matched flag is
    // left alone, which makes the constructor take the first interface present instead of binding
    // by match.
    if (sections.empty()) {
        UnitSettings one;
        one.settings = global;
        units.push_back(one);
    }
    for (const dxInterfaceSection& s : sections) {
        UnitSettings unit;
        unit.name = s.name;
        unit.match = s.match;
        unit.matched = true;
        unit.settings = s.settings;
        units.push_back(unit);
    }
    return units;
}

dxBridgeSet::dxBridgeSet(const std::vector<UnitSettings>& units, LogFunction log)
    : m_log(std::move(log)) {
    // A single engine needs no sharing and gets neither a nodes pool nor a common discovery. With
    // several, both are made before the loop below, which hands them to each engine.
    if (units.size() > 1) {
        m_nodes.reset(new dxNodesPool(units.size(), m_ports));
        m_discovery = std::make_shared<dxSacnDiscovery>();
    }
    // One grid for every engine, whether or not the bridge synchronizes:
    // a reload may turn it on.
    m_release.reset(new dxSyncRelease(
        units.size(), std::chrono::steady_clock::now(), std::chrono::milliseconds(bridge::kTickMs),
        [this](const dxTickSends& sends) { m_syncOutput.Release(sends); }));
    std::vector<dxInterfaceMatch> matches;
    for (const UnitSettings& u : units) matches.push_back(u.match);
    // The first unit decides for all, since UnitsFrom builds either one unit without a match or
    // only units with one. The binder gets the matches in unit order, so the index i means the
    // same unit in the binder, the nodes pool and the release.
    if (!units.empty() && units.front().matched) {
        m_binder.reset(new dxInterfaceBinder(
            matches,
            [] {
                return ListPresentInterfaces(dxUsbDmxSource::kVendorId, dxUsbDmxSource::kProductId);
            },
            m_log));
    }
    for (size_t i = 0; i < units.size(); ++i) {
        std::unique_ptr<Unit> unit(new Unit);
        unit->spec = units[i];
        // The callbacks below capture raw pointers to the binder, pool and release, and are meant
        // for the engine's thread. Those objects belong to the set, so the engines must be stopped
        // before they are destroyed.
        dxInterfaceBinder* binder = m_binder.get();
        if (binder != nullptr) {
            unit->source.reset(new dxUsbDmxSource(
                [binder, i](dxDevicePath* path) { return binder->Pick(i, path); },
                [binder, i] { binder->Release(i); }));
        } else {
            // One interface without sections: the first present, and which
            // one that is, with those left alone, told.
            unit->source.reset(new dxUsbDmxSource(
                [this](dxDevicePath* path) { return PickFirstPresent(path); }, [] {}));
        }
        unit->engine.reset(new dxBridgeEngine(*unit->source, units[i].settings.universe, m_ports));
        if (m_nodes != nullptr) {
            dxNodesPool* pool = m_nodes.get();
            unit->engine->SetNodesFactory([pool, i] { return pool->Open(i); });
        }
        if (m_discovery != nullptr) unit->engine->SetSacnDiscovery(m_discovery);
        dxSyncRelease* release = m_release.get();
        // The engines share the release's origin, so their tick numbers count the same moments and
        // the sends reported for one tick can be brought together.
        unit->engine->SetTickGrid(release->Origin(),
                                  [release, i](uint64_t tick, const dxTickSends& sends) {
                                      release->Report(i, tick, sends);
                                  });
        // Name and log are captured by value, as the units passed to the constructor may be gone
        // by the time a line is logged.
        const std::string name = units[i].name;
        const LogFunction all = m_log;
        unit->log = [all, name](const std::string& line) { all(WithUnitName(name, line)); };
        unit->bridgeLog.reset(new dxBridgeLog(unit->log));
        unit->bridgeLog->SetVerbose(units[i].settings.verbose);
        unit->bridgeLog->SetCidFile(CidPath());
        unit->engine->AddListener(unit->bridgeLog.get());
        m_units.push_back(std::move(unit));
    }
}

dxBridgeSet::~dxBridgeSet() {
    // The engines use the members of this set through raw pointers and this, so they stop before
    // anything is destroyed.
    Stop();
    // The message function is set for the socket class as a whole, not per set, and holds a copy
    // of a unit's log. Cleared here so that later sockets do not write into the log of a set that
    // is gone.
    dxArtnetSocket::SetMessageFunction(nullptr);
}

// Each engine makes its sockets as it is handed its choice, here on the main
// thread, so that their set-up failures reach the log; the sACN identity is
// made (and its CID kept) once sACN is used.
bool dxBridgeSet::Start(std::string* error) {
    std::vector<UnitSettings> units;
    for (const auto& u : m_units) units.push_back(u->spec);
    // If the first settings are refused, no engine has been started and the error tells why.
    if (!Reconfigure(units, error)) return false;
    for (auto& u : m_units) u->engine->Start();
    return true;
}

// Every unit's choice is checked, and the sockets it needs made, before any
// is handed over: a reload is applied whole or not at all.
bool dxBridgeSet::Reconfigure(const std::vector<UnitSettings>& units, std::string* error) {
    std::vector<std::string> errors;
    // Holds what each unit would switch to. On an early return these are dropped and the engines
    // keep what they have.
    std::vector<dxBridgeEngine::Prepared> prepared(m_units.size());
    for (size_t i = 0; i < m_units.size() && i < units.size(); ++i) {
        Unit& unit = *m_units[i];
        const dxBridgeSettings& settings = units[i].settings;
        // The identity is made once, when a unit first needs sACN, and an empty source name marks
        // it as not yet made. It then stays for later reloads, so receivers keep seeing the same
        // source.
        if (settings.protocol != dxProtocol::ArtNet && m_identity.sourceName.empty()) {
            m_identity = SacnIdentity(m_log);
        }
        // The Art-Net socket's set-up messages, should the engine make it now,
        // go to this unit's log.
        const LogFunction log = unit.log;
        dxArtnetSocket::SetMessageFunction(
            [log](const std::string& text) { log("error: " + text); });
        std::string why;
        if (!unit.engine->Prepare(OutputChoiceFor(settings, m_identity), &prepared[i], &why)) {
            // Goes on to the next unit, so that one attempt reports the problems of all units,
            // joined by "; ".
            errors.push_back(WithUnitName(units[i].name, why));
            continue;
        }
        prepared[i].setUniverse = true;
        prepared[i].universe = settings.universe;
        prepared[i].net = settings.net;
    }
    const dxSyncOutput::Settings sync = SyncSettingsFor(units, m_identity.cid);
    std::string why;
    // The sync output is the running one, not a prepared copy, so it is configured only after
    // every unit's choice has passed, and as the last step that can refuse the settings.
    if (errors.empty() && !m_syncOutput.Configure(sync, &why)) errors.push_back(why);
    error->clear();
    for (const std::string& e : errors) *error += (error->empty() ? "" : "; ") + e;
    if (!errors.empty()) return false;
    m_release->SetOn(sync.On());
    for (size_t i = 0; i < m_units.size() && i < units.size(); ++i) {
        Unit& unit = *m_units[i];
        unit.engine->Commit(std::move(prepared[i]));
        // Only the settings change. The binder keeps the matches it was built with, so a section
        // that was added, renamed or given another match does not take effect here; SameUnits
        // tells such a case.
        unit.spec.settings = units[i].settings;
        unit.bridgeLog->SetVerbose(units[i].settings.verbose);
    }
    return true;
}

// What a reload would check of the outputs, without an engine.
std::string TakenText(const std::vector<dxPresentInterface>& present) {
    // Fewer than two interfaces leave nothing unused, and the empty text tells the caller there is
    // nothing to say. With three present it reads "2 other interfaces are", with two "1 other
    // interface is".
    if (present.size() < 2) return std::string();
    const dxPresentInterface& taken = present.front();
    const size_t others = present.size() - 1;
    return "several interfaces present and no [interface] sections: taking the first, " +
           PresentText(taken) + "; " + std::to_string(others) + " other interface" +
           (others == 1 ? " is" : "s are") +
           " left alone (an [interface] section each uses them; veldrin-bridge "
           "--list-interfaces prints their match= lines)";
}

std::string PresentText(const dxPresentInterface& p) {
    std::string text = p.serial.empty() ? "no serial number" : "serial " + p.serial;
    if (!p.portPath.empty()) text += ", port " + p.portPath;
    return text;
}

// Each section is tested by itself against what is present. Two sections that match the same
// interface both count as found, though they cannot be told apart here; this is no check of which
// one will get it.
std::vector<std::string> UnmatchedSections(const std::vector<dxBridgeSet::UnitSettings>& units,
                                           const std::vector<dxPresentInterface>& present) {
    std::vector<std::string> lines;
    for (const dxBridgeSet::UnitSettings& u : units) {
        if (!u.matched) continue;
        bool found = false;
        for (const dxPresentInterface& p : present) found = found || u.match.Matches(p);
        if (found) continue;
        std::string seen;
        for (const dxPresentInterface& p : present) {
            seen += (seen.empty() ? "" : "; ") + PresentText(p);
        }
        lines.push_back("warning: [interface " + u.name + "] match=" + u.match.Text() +
                        " matches no interface present (" +
                        (seen.empty() ? std::string("none is") : "present: " + seen) + ")");
    }
    return lines;
}

std::string SacnRouteWarning(const dxBridgeSet::UnitSettings& unit) {
    const dxOutputChoice choice = OutputChoiceFor(unit.settings, dxSacnSink::Identity());
    // The system's routes matter only for multicast without a named network interface. No sACN, a
    // unicast destination or a given multicast-interface each make the check needless, and an
    // empty text means nothing to warn about.
    if (!choice.sacn || choice.sacnUnicast != 0 || choice.sacnSocket.multicastInterface != 0) {
        return std::string();
    }
    const uint16_t universe = SacnUniverseOf(unit.settings);
    const uint32_t group = e131::MulticastGroup(universe);
    if (HasRouteTo(group)) return std::string();
    return WithUnitName(unit.name, "warning: this machine has no route to sACN's multicast group " +
                                       DottedQuad(group) + " (universe " +
                                       std::to_string(universe) +
                                       "), so nothing would be sent: name the network interface "
                                       "to send from with multicast-interface=ADDRESS");
}

bool CheckOutputs(const std::vector<dxBridgeSet::UnitSettings>& units, std::string* error) {
    std::vector<std::string> errors;
    for (const dxBridgeSet::UnitSettings& u : units) {
        std::string why;
        // The blank identity keeps a mere check from making the CID folder or file.
        if (!dxBridgeEngine::Check(OutputChoiceFor(u.settings, dxSacnSink::Identity()), &why)) {
            errors.push_back(WithUnitName(u.name, why));
        }
    }
    // Emptied first, so on success the caller is left with an empty error, not an older one.
    error->clear();
    for (const std::string& e : errors) *error += (error->empty() ? "" : "; ") + e;
    return errors.empty();
}

std::vector<dxBridgeSet::UnitSettings> dxBridgeSet::Units() const {
    std::vector<UnitSettings> units;
    for (const auto& u : m_units) units.push_back(u->spec);
    return units;
}

// Tells whether a reload can keep this set. Order counts, because the index ties a unit to its
// place in the binder, and matches are compared by their text. The settings are left out, as
// Reconfigure can change those in place.
bool dxBridgeSet::SameUnits(const std::vector<UnitSettings>& units) const {
    if (units.size() != m_units.size()) return false;
    for (size_t i = 0; i < units.size(); ++i) {
        const UnitSettings& a = units[i];
        const UnitSettings& b = m_units[i]->spec;
        if (a.name != b.name || a.matched != b.matched || a.match.Text() != b.match.Text()) {
            return false;
        }
    }
    return true;
}

void dxBridgeSet::Stop() {
    for (auto& u : m_units) u->engine->Stop();
}

// Blocks until each engine has moved past the count it had on entry, for at most 200 waits of 5
// ms, about one second. It returns the same way when the time runs out, so returning does not
// prove that the engines tick.
void dxBridgeSet::WaitForTicks() const {
    std::vector<uint64_t> before;
    for (const auto& u : m_units) before.push_back(u->engine->Ticks());
    for (int i = 0; i < 200; ++i) {
        bool all = true;
        for (size_t k = 0; k < m_units.size(); ++k) {
            all = all && m_units[k]->engine->Ticks() > before[k];
        }
        if (all) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool dxBridgeSet::AllMoving(dxProgressWatch::Clock::time_point now) {
    bool all = true;
    // Moving stands left of && so that it runs for each unit even after one has stalled. The other
    // way round, the watches behind a stalled unit would miss this update of their tick counts.
    for (auto& u : m_units) all = u->ticking.Moving(u->engine->Ticks(), now) && all;
    return all;
}

// The engine's thread, each time it looks for its interface.
bool dxBridgeSet::PickFirstPresent(dxDevicePath* path) {
    const std::vector<dxPresentInterface> present =
        ListPresentInterfaces(dxUsbDmxSource::kVendorId, dxUsbDmxSource::kProductId);
    if (present.empty()) return false;
    *path = present.front().path;
    const std::string told = TakenText(present);
    // The engine asks again each time it looks for its interface, so the text is logged only when
    // it differs from the last one. When a single interface is left the remembered text becomes
    // empty, and a second one plugged in later is told again.
    if (told != m_takenTold) {
        m_takenTold = told;
        if (!told.empty()) m_log(told);
    }
    return true;
}

// To be called regularly while running: the rates in Status come from here, and the check of port
// neighbours is paced by these calls.
void dxBridgeSet::Update() {
    for (auto& u : m_units) u->rate.Update(u->engine->Snapshot());
    WatchPortNeighbours();
}

void dxBridgeSet::WatchPortNeighbours() {
    const auto now = std::chrono::steady_clock::now();
    // Calls come more often than the check is wanted, so it runs at most once in five seconds.
    if (now - m_neighboursChecked < std::chrono::seconds(5)) return;
    m_neighboursChecked = now;
    bool artnet = false, sacn = false;
    for (const auto& u : m_units) {
        const dxEngineState s = u->engine->GetState();
        // Only units in backup count, and what they send decides which protocols are checked. With
        // no backup unit, Check is still called, with both false.
        if (!s.backup) continue;
        artnet = artnet || s.artnet != dxOutputChoice::Artnet::None;
        sacn = sacn || s.sacn;
    }
    for (const std::string& line : m_neighbours.Check(artnet, sacn)) m_log(line);
}

// Builds the status from the engines' snapshots without changing the set. The packet rates are
// those of the last Update, not computed here.
dxBridgeStatus dxBridgeSet::Status(long pid, const std::vector<std::string>& log) const {
    dxBridgeStatus status;
    status.pid = pid;
    status.host = HostName();
    status.uptimeSeconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                     std::chrono::steady_clock::now() - m_started)
                                                     .count());
    status.log = log;
    std::vector<UnitSettings> specs;
    for (const auto& u : m_units) specs.push_back(u->spec);
    // Taken through SyncSettingsFor, so a sync option that no unit can use is not shown as on. The
    // blank CID does not matter, as it is not reported.
    const dxSyncOutput::Settings sync = SyncSettingsFor(specs, dxCid());
    status.syncUniverse = sync.sacnSync;
    status.syncForce = !specs.empty() && specs.front().settings.syncForce;
    status.syncsSent = m_syncOutput.SyncsSent();
    status.artsync = sync.artsync;
    status.artsyncsSent = m_syncOutput.ArtSyncsSent();
    for (const auto& u : m_units) {
        // One snapshot serves all the fields of an interface, so its counters, state and sources
        // belong together.
        const dxEngineSnapshot snapshot = u->engine->Snapshot();
        const dxEngineState& s = snapshot.state;
        dxInterfaceStatus i;
        i.name = u->spec.name;
        i.match = u->spec.matched ? u->spec.match.Text() : std::string();
        i.connected = s.connected;
        i.firmwareVersion = s.connected ? s.firmwareVersion : 0;
        i.net = s.net;
        i.universe = s.universe;
        i.artnetPerSecond = u->rate.Artnet();
        i.sacnPerSecond = u->rate.Sacn();
        i.packetsPerSecond = i.artnetPerSecond + i.sacnPerSecond;
        i.artnetSent = snapshot.counters.artnetSent;
        i.sacnSent = snapshot.counters.sacnSent;
        i.refused = snapshot.counters.sendsRefused;
        i.artnet = ArtnetWord(s.artnet);
        if (s.artnet == dxOutputChoice::Artnet::Address) {
            i.address = s.destination.text;
            if (s.destination.state == dxDestination::State::Resolved) {
                i.resolved = DottedQuad(s.destination.address);
            }
        }
        i.portOpen = s.nodesPortOpen;
        if (s.artnet == dxOutputChoice::Artnet::Nodes) {
            for (const dxArtnetNode::Node& n : snapshot.nodes) {
                i.nodes.push_back({DottedQuad(n.address), n.shortName});
            }
        }
        if (s.sacn) {
            i.sacnUniverse = s.sacnUniverse;
            i.sacnDestination = DottedQuad(s.sacnDestination);
            i.priority = s.sacnPriority;
            // The address priorities come from the unit's applied settings, whereas the universe,
            // destination and priority above come from the engine's state.
            if (u->spec.settings.hasAddressPriorities) {
                i.addressPriority = AddressPrioritiesText(u->spec.settings.addressPriorities);
            }
        }
        if (s.backup) {
            i.backup = true;
            i.backupSending = s.backupSending;
            i.backupDeaf = s.backupDeaf;
            i.cidClash = s.cidClash;
            i.takeovers = snapshot.backup.takeovers;
            // -1 stands for a primary that has not been heard at all, as 0 would read as heard
            // just now.
            i.primaryHeardAgo =
                snapshot.backup.primaryEverHeard ? snapshot.backup.primaryHeardAgo : -1;
            i.primarySilentFor = snapshot.backup.silentFor;
            i.primaryEnded = snapshot.backup.primaryEnded;
            if (snapshot.backup.primaryAddress != 0) {
                i.primaryAddress = DottedQuad(snapshot.backup.primaryAddress);
                i.primaryName = snapshot.backup.primaryName;
            }
            if (snapshot.backup.primaryNamed != 0) {
                i.primaryNamed = DottedQuad(snapshot.backup.primaryNamed);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        for (const dxSourceReport& r : snapshot.sources)
            i.sources.push_back(SourceStatusOf(r, now));
        i.refusing = RefusingText(s);
        i.summary = Summary(snapshot);
        // The size is that of the status's array, so the snapshot's array must be at least as
        // large; keep the two the same when changing either.
        std::memcpy(i.levels, snapshot.levels, sizeof(i.levels));
        status.interfaces.push_back(i);
    }
    return status;
}

std::string dxBridgeSet::ServiceStatus() const {
    std::string line;
    for (const auto& u : m_units) {
        if (!line.empty()) line += "; ";
        if (!u->spec.name.empty()) line += u->spec.name + ": ";
        // The leading :: is needed: inside this method the plain name would find the method
        // itself, which takes no arguments. Two units named left and right give "left: ...; right:
        // ...", and a unit without a name gives its state alone.
        line += ::ServiceStatus(u->engine->Snapshot().state);
    }
    return line;
}
