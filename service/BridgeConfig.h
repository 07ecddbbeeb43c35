#pragma once

#include <string>
#include <vector>

#include "bridge/InterfaceBinder.h"
#include "dmx/DmxFrame.h"
#include "dmx/PortAddress.h"
#include "sacn/AddressPriority.h"
#include "sacn/E131Packet.h"

// Which protocols the frames go out in.
enum class dxProtocol { ArtNet, Sacn, Both };

// What one run of the headless bridge does, gathered from the defaults, then
// a config file or the dialog's stored settings, then the command line.
struct dxBridgeSettings {
    std::string address = "127.0.0.1";
    bool addressGiven = false;      // by the config file, the stored settings or --address
    UniverseCode universe = 0x2FF;  // Sub-Net and Universe, as the dialog keeps them
    uint8_t net = 0;                // the Net of the Port-Address, 0-127
    bool verbose = false;
    dxProtocol protocol = dxProtocol::ArtNet;
    uint16_t sacnUniverse = 0;  // 0: the Port-Address + 1
    uint8_t priority = e131::kDefaultPriority;
    uint32_t multicastInterface = 0;  // 0: the system's choice
    int ttl = 1;
    std::string http = "127.0.0.1:8454";  // the web page: ADDRESS:PORT, or off
    std::vector<std::string> httpHosts;   // http-host: names the page answers to
    bool backup = false;                  // role=backup: sends only while its primary is silent
    uint32_t backupTimeoutMs = 2500;      // backup-timeout: how long a silence that is
    // primary=: the one host whose streams are the backup's primary; 0: any
    // source that covers the backup's slots at its priority or above.
    uint32_t backupPrimary = 0;
    // The whole bridge's synchronization: sync-universe (0: off) with
    // sync-force, and artsync.
    uint16_t syncUniverse = 0;
    bool syncForce = true;
    bool artsync = false;
    // address-priority: per-address priorities (sACN's 0xDD) beside the levels.
    bool hasAddressPriorities = false;
    dxAddressPriorities addressPriorities = {};
};

// The shortest backup-timeout: longer than the slowest keep-alive of a
// primary whose levels do not change (Art-Net's 1.025 s), with room to spare.
const uint32_t kShortestBackupTimeoutMs = 1500;

// The sACN settings, by the names they have both as options ("--protocol")
// and as keys of the config file ("protocol"): protocol (artnet, sacn or
// both), sacn-universe (1-63999), priority (0-200), multicast-interface (an
// IPv4 address of this machine's), ttl (1-255); and http (ADDRESS:PORT or
// off), role (primary or backup), backup-timeout (seconds, 1.5-60, to a
// tenth) and primary (the primary's IPv4 address, or any); sync-universe (1-63999), sync-force and
// artsync (on or off) and address-priority (1-96:150,97-512:0). False, with what was wrong, for a
// value out of range; true (and nothing set) for a key that is not one of them, which `known` then
// says.
bool ApplySacnSetting(const std::string& key, const std::string& value, dxBridgeSettings* settings,
                      bool* known, std::string* error);

// One interface of a bridge with several: the config's
// "[interface NAME]" section, how it finds its interface, and its settings
// (the file's global ones, then its own keys).
struct dxInterfaceSection {
    std::string name;
    dxInterfaceMatch match;
    dxBridgeSettings settings;
    std::string where;  // "FILE:LINE" of its header
};

// Reads a config file (--config): "Key=value" lines as in the settings file,
// comments starting with '#' or ';'. The keys are those of the settings file,
// SendAddress and SendUniverse, and the bridge's own options by their long
// names without the dashes (verbose). A later line for a key wins over an
// earlier one, so a line appended by hand takes effect.
//
// A value that does not parse is still read by the rule the settings file
// has always had ("ZZ" is universe 00), and adds a warning that names the
// file, the line, the value and what is used instead; so does an unknown key.
// False when the file cannot be read; `error` says why.
//
// Keys are written in one style, lower case with dashes: address, universe,
// protocol, sacn-universe, priority, multicast-interface, ttl, verbose. The
// dialog's names SendAddress and SendUniverse are still read. `universe` is
// the full Art-Net Port-Address as Net:Sub-Net:Universe in decimal
// ("0:1:5"; Net 0-127, the others 0-15); SendUniverse keeps its two
// hexadecimal digits (Net 0).
//
// "[interface NAME]" starts a section for one interface of several, which
// ends at the next section; `match` (serial:..., port:... or any, the
// default) says which. A section's settings are the global ones (the lines
// outside any section, wherever they stand) with its own keys over them.
// Without `sections`, section lines are warned of and ignored.
bool ReadBridgeConfig(const std::string& path, dxBridgeSettings* settings,
                      std::vector<std::string>* warnings, std::string* error,
                      std::vector<dxInterfaceSection>* sections = nullptr);

// What stops a bridge with several interfaces at start: two sections of one
// name, two that can only match the same interface, or two that send the
// same universe in the same protocol. False with an error that names both.
bool CheckSections(const std::vector<dxInterfaceSection>& sections, std::string* error);

// Every key a config file may have, the dialog's two names among them: the
// reader takes these and no other.
const std::vector<std::string>& BridgeConfigKeys();

const char* ProtocolName(dxProtocol protocol);

// The web page's "ADDRESS:PORT" (an IPv4 dotted quad, a port 1-65535) in
// host byte order; false for anything else.
bool ParseHttpListen(const std::string& text, uint32_t* address, uint16_t* port);

// Keys of the whole bridge, not of one interface: in a section they are
// an error.
bool IsBridgeWideKey(const std::string& key);

// Settings that cannot go together: per-address priority without sACN.
// False with an error that names the section (`name`, empty for none).
bool CheckProtocolKeys(const std::string& name, const dxBridgeSettings& settings,
                       std::string* error);

// The synchronization in words: "sACN sync universe 7000 (forced), ArtSync",
// or "off".
std::string SyncText(const dxBridgeSettings& settings);

// The sACN universe the settings send: sacn-universe, else the Port-Address + 1.
uint16_t SacnUniverseOf(const dxBridgeSettings& settings);

// Every key's value in words, as the config names the keys
// ({"priority", "100"}, {"multicast-interface", "the system's choice"}).
std::vector<std::pair<std::string, std::string>> SettingsText(const dxBridgeSettings& settings);
// What a reload changed, a line a key: "[desk-a] address-priority 1-96:150
// → 1-128:150" (no prefix for a bridge-wide key, or with `section` empty);
// none when nothing did.
std::vector<std::string> ChangedSettings(const std::string& section, const dxBridgeSettings& before,
                                         const dxBridgeSettings& after);
