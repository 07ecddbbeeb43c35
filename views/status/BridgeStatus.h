#pragma once

#include <string>
#include <vector>

#include "dmx/DmxFrame.h"
#include "dmx/PortAddress.h"

// What a running bridge publishes about itself on its status socket, and
// what a monitor or `--status` reads there: the bridge, then each of its
// interfaces.
//
// On the wire, one message per record of a SOCK_SEQPACKET Unix socket:
// UTF-8 text, one "name value" pair a line, control characters escaped as
// \xNN:
//
//   veldrin-status 2           the format's version: always first
//   pid 1234                   the bridge's process
//   uptime 3600                seconds since it started
//   log <line>                 the last log lines, oldest first
//   sync 7000 1 812            E1.31 synchronization: its universe, whether
//                              Force_Synchronization is set, syncs sent
//   artsync 1 812              ArtSync on, ArtSyncs sent
//   interface <name>           starts an interface (its section's name; empty
//                              for a bridge of one interface)
//   match serial:A1B2          how its section finds it (empty: the first one)
//   connected 1                1 while the interface is open and answering
//   firmware 1234              its firmware version, BCD in hexadecimal
//   port-address 0 05          Net (decimal), then Sub-Net and Universe (hex)
//   packets-per-second 4       datagrams that left in the last second
//   per-second 4 1             of them Art-Net's, then sACN's
//   datagrams 812 95 0         since start: Art-Net's and sACN's that left,
//                              then those the system refused
//   artnet address             address, nodes or none
//   address 10.0.0.7           Art-Net's address or host name, as given
//   resolved 10.0.0.7          the address it stands for, once known
//   port-open 1                nodes: port 6454 is ours
//   node 10.0.0.7 <name>       one line per node sent to
//   sacn 6 239.255.0.6 100     sACN: universe, destination, priority
//   address-priority 1-96:150  sACN's per-address priorities, in short
//   backup 1 3 0.2 0.2 0      a backup: sending (1) or standing by (0),
//                              takeovers, seconds since the primary was
//                              last heard (-1: never), seconds it has been
//                              silent, whether it ended its stream
//   backup-primary 10.0.0.1 <name>  the source heard as the primary lately
//   backup-named 10.0.0.1      primary=: only that host is the primary
//   source sacn 10.0.0.5 <cid> 100 other 1 0.2 97-512:100 <name>
//                              another source of the universe: protocol,
//                              address, CID (- for Art-Net), priority, role,
//                              1 where it is told as a warning, seconds
//                              since heard, its 0xDD slots (- for none), name
//   source-outcome <words>     what receivers will do, for the source before
//   summary <words>            where the frames go, in words, for people
//   levels 00FF...             the 512 levels, two hex digits each
//
// A client says who it is first, "veldrin-monitor 2" as one record; a
// bridge that does not speak that version answers "error <why>" and closes.

struct dxNodeStatus {
    std::string address;
    std::string name;
};

// Another source of an interface's universe.
struct dxSourceStatus {
    std::string protocol;  // "artnet", "sacn"
    std::string address;
    std::string cid;  // sACN's, as a UUID; empty for Art-Net
    std::string name;
    int priority = 0;
    std::string slots;  // the 0xDD claim in short; empty: none
    std::string role;   // "primary", "backup", "clone", "other"
    std::string outcome;
    bool warn = false;
    double heardAgo = 0;
};

struct dxInterfaceStatus {
    std::string name;
    std::string match;
    bool connected = false;
    int32_t firmwareVersion = 0;
    uint8_t net = 0;
    UniverseCode universe = 0;
    double packetsPerSecond = 0;
    double artnetPerSecond = 0;
    double sacnPerSecond = 0;
    uint64_t artnetSent = 0;
    uint64_t sacnSent = 0;
    uint64_t refused = 0;
    std::string artnet = "none";
    std::string address;
    std::string resolved;
    bool portOpen = false;
    std::vector<dxNodeStatus> nodes;
    uint16_t sacnUniverse = 0;  // 0: no sACN
    std::string sacnDestination;
    int priority = 0;
    std::string addressPriority;  // "1-96:150"; empty: none
    bool backup = false;          // role=backup, with the watch of its primary below
    bool backupSending = false;
    bool backupDeaf = false;  // cannot listen for its primary's sACN
    bool cidClash = false;    // another host sends with this bridge's sACN CID
    uint64_t takeovers = 0;
    double primaryHeardAgo = -1;  // seconds; -1: never heard
    double primarySilentFor = 0;
    bool primaryEnded = false;
    std::string primaryAddress;  // the source heard as the primary lately
    std::string primaryName;
    std::string primaryNamed;  // primary=
    std::vector<dxSourceStatus> sources;
    // While the system refuses its datagrams: which output, and why
    // ("sACN: Network is unreachable"); empty once they go out.
    std::string refusing;
    std::string summary;
    DmxFrame levels = {};
};

struct dxBridgeStatus {
    static const int kVersion = 2;

    int version = kVersion;
    long pid = 0;
    std::string host;  // this machine's name; empty where it has none
    uint64_t uptimeSeconds = 0;
    uint16_t syncUniverse = 0;  // 0: no E1.31 synchronization
    bool syncForce = true;
    uint64_t syncsSent = 0;
    bool artsync = false;
    uint64_t artsyncsSent = 0;
    std::vector<std::string> log;
    std::vector<dxInterfaceStatus> interfaces;
};

std::string EncodeStatus(const dxBridgeStatus& status);
// False when the text is not a status message, or an interface in it lacks
// its levels; `version` is read first, so a message of another version
// gives false with `status->version` set.
bool DecodeStatus(const std::string& text, dxBridgeStatus* status);
// The same as one JSON object, for scripts and monitoring systems. Text is
// valid UTF-8 whatever the bytes were.
std::string StatusAsJson(const dxBridgeStatus& status);
// The bridge's synchronization in words: "sACN sync universe 7000 (forced),
// ArtSync", or "off".
std::string SyncStatusText(const dxBridgeStatus& status);
// An interface's state in a few words, the same in every view: "NOT
// Connected: last levels received", "Standing by — not sending" (a backup
// whose primary sends), "Sends refused — sACN: Network is unreachable", or
// "Connected".
std::string StateText(const dxInterfaceStatus& status);
// A backup's state in words, for the views: "standing by (primary heard
// 0.2 s ago)", "sending (primary silent since 21:04:17)".
std::string BackupText(const dxInterfaceStatus& status);

// The hello a client sends first.
std::string ClientHello();
// The version a hello names; 0 when it is not a hello.
int HelloVersion(const std::string& hello);
