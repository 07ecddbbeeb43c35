/*
 * Turns the bridge's status into text and back, and into JSON and words for people. EncodeStatus
 * writes one "name value" line per item: first the format's name and version, then what concerns
 * the whole bridge, then a part for each interface that starts with "interface" and contains its
 * "levels". DecodeStatus reads these lines in order and adds each to the interface begun last, so
 * a change in the one has to be made in the other. StatusAsJson gives the same data for other
 * programs, with the sentences of StateText, BackupText and SyncStatusText included.
 */
#include "views/status/BridgeStatus.h"

#include "views/log/EngineText.h"
#include "views/log/StateLog.h"
#include "views/status/JsonText.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

// Opens the first line of a status. DecodeStatus uses sizeof on it, so it has to stay an array and
// not become a pointer.
const char kMagic[] = "veldrin-status";
const char kHello[] = "veldrin-monitor";

// Gives -1 for a character that is no hex digit, which the callers use to refuse it.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Control characters and the backslash as \xNN, so that each value stays on
// its line and comes back as it was.
std::string Escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        // Unsigned, so that the bytes of UTF-8 text, 0x80 and up, pass unchanged; as a signed char
        // they would be negative and count as control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F && c != '\\') {
            out += ch;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
        out += escaped;
    }
    return out;
}

// \xNN back to the byte.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a complete \x with two hex digits is turned back; anything else stays as it is. The
        // backslash itself travels as \x5c, and as the result is not scanned again, a text that
        // contained "\x41" comes back as those four characters and not as "A".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            // With the loop's own step this passes all four characters.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

namespace {

std::string Hex2(unsigned value) {
    char text[8];
    // Keeps the low byte only: a universe code of 0x204 becomes "04", and DecodeInterfaceLine puts
    // the rest back.
    std::snprintf(text, sizeof(text), "%02X", value & 0xFF);
    return text;
}

std::string Rate(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", perSecond);
    return text;
}

// "interface" has to come first, since it makes the decoder begin a new entry, and each
// "source-outcome" has to follow its own "source" line. Optional parts are left out when they do
// not apply, and the decoder then keeps the defaults of a new dxInterfaceStatus.
void EncodeInterface(const dxInterfaceStatus& i, std::ostringstream& out) {
    out << "interface " << Escape(i.name) << '\n'
        << "match " << Escape(i.match) << '\n'
        << "connected " << (i.connected ? 1 : 0) << '\n'
        << "firmware " << std::hex << i.firmwareVersion << std::dec << '\n'
        << "port-address " << static_cast<int>(i.net) << ' ' << Hex2(i.universe) << '\n'
        << "packets-per-second " << Rate(i.packetsPerSecond) << '\n'
        << "per-second " << Rate(i.artnetPerSecond) << ' ' << Rate(i.sacnPerSecond) << '\n'
        << "datagrams " << i.artnetSent << ' ' << i.sacnSent << ' ' << i.refused << '\n'
        << "artnet " << Escape(i.artnet) << '\n'
        << "address " << Escape(i.address) << '\n'
        << "resolved " << Escape(i.resolved) << '\n'
        << "port-open " << (i.portOpen ? 1 : 0) << '\n';
    for (const dxNodeStatus& n : i.nodes) {
        // The decoder splits at the first space, so the name may contain spaces but the address
        // may not.
        out << "node " << Escape(n.address) << ' ' << Escape(n.name) << '\n';
    }
    // Universe 0 stands for "no sACN"; the JSON shows null for it.
    if (i.sacnUniverse != 0) {
        out << "sacn " << i.sacnUniverse << ' ' << Escape(i.sacnDestination) << ' ' << i.priority
            << '\n';
        if (!i.addressPriority.empty()) {
            out << "address-priority " << Escape(i.addressPriority) << '\n';
        }
    }
    if (i.backup) {
        out << "backup " << (i.backupSending ? 1 : 0) << ' ' << i.takeovers << ' '
            << Rate(i.primaryHeardAgo) << ' ' << Rate(i.primarySilentFor) << ' '
            << (i.primaryEnded ? 1 : 0) << '\n';
        // Lines of their own, only when they hold.
        if (i.backupDeaf) out << "backup-deaf 1\n";
        if (i.cidClash) out << "cid-clash 1\n";
        if (!i.primaryAddress.empty()) {
            out << "backup-primary " << Escape(i.primaryAddress) << ' ' << Escape(i.primaryName)
                << '\n';
        }
        if (!i.primaryNamed.empty()) out << "backup-named " << Escape(i.primaryNamed) << '\n';
    }
    for (const dxSourceStatus& o : i.sources) {
        out << "source " << Escape(o.protocol) << ' ' << Escape(o.address) << ' '
            << (o.cid.empty() ? "-" : Escape(o.cid)) << ' ' << o.priority << ' ' << Escape(o.role)
            << ' ' << (o.warn ? 1 : 0) << ' ' << Rate(o.heardAgo) << ' '
            << (o.slots.empty() ? "-" : Escape(o.slots)) << ' ' << Escape(o.name) << '\n'
            << "source-outcome " << Escape(o.outcome) << '\n';
    }
    if (!i.refusing.empty()) out << "refusing " << Escape(i.refusing) << '\n';
    out << "summary " << Escape(i.summary) << '\n' << "levels ";
    // Two digits for each of the 512 slots without separators, 1024 characters in all, as
    // DecodeLevels requires.
    for (uint8_t v : i.levels) out << Hex2(v);
    out << '\n';
}

// The array parameter is a pointer, so the levels go straight into the caller's frame. If a digit
// is wrong, the slots before it have already been overwritten.
bool DecodeLevels(const std::string& value, DmxFrame levels) {
    if (value.size() != 1024) return false;
    for (size_t i = 0; i < 512; ++i) {
        // Slot i is at 2 * i: "7F" gives 7 * 16 + 15 = 127.
        const int hi = HexValue(value[2 * i]), lo = HexValue(value[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        levels[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// "sacn 10.0.0.5 <cid> 100 other 1 0.2 97-512:100 <name>": the name is the
// rest of the line, and may be empty.
bool DecodeSource(const std::string& value, dxInterfaceStatus* i) {
    std::istringstream in(value);
    dxSourceStatus o;
    int warn = 0;
    std::string cid, slots;
    // The extraction splits at blanks and fails as a whole if a field is missing or a number is
    // none; nothing has been added to the interface by then.
    if (!(in >> o.protocol >> o.address >> cid >> o.priority >> o.role >> warn >> o.heardAgo >>
          slots)) {
        return false;
    }
    std::string name;
    std::getline(in, name);
    // getline() also returns the blank that separates the name from the slots. Only that one is
    // removed, so a name that begins with blanks keeps them.
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    // The escapes are undone only after the split, so that a decoded character cannot be taken for
    // a separator.
    o.protocol = Unescape(o.protocol);
    o.address = Unescape(o.address);
    o.cid = cid == "-" ? "" : Unescape(cid);
    o.role = Unescape(o.role);
    o.warn = warn == 1;
    o.slots = slots == "-" ? "" : Unescape(slots);
    o.name = Unescape(name);
    i->sources.push_back(o);
    return true;
}

// One line of an interface's part.
bool DecodeInterfaceLine(const std::string& name, const std::string& value, dxInterfaceStatus* i,
                         bool* levels) {
    if (name == "match") {
        i->match = Unescape(value);
    } else if (name == "connected") {
        i->connected = value == "1";
    } else if (name == "firmware") {
        i->firmwareVersion = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 16));
    } else if (name == "port-address") {
        unsigned net = 0, universe = 0;
        // The first number is decimal, the second hex, as EncodeInterface writes them: "1 0A"
        // gives net 1 and universe code 0x20A. The code's 0x200 is not sent and is added again
        // here.
        if (std::sscanf(value.c_str(), "%u %x", &net, &universe) != 2) return false;
        i->net = static_cast<uint8_t>(net & 0x7F);
        i->universe = static_cast<UniverseCode>(0x200 | (universe & 0xFF));
    } else if (name == "packets-per-second") {
        i->packetsPerSecond = std::atof(value.c_str());
    } else if (name == "per-second") {
        std::sscanf(value.c_str(), "%lf %lf", &i->artnetPerSecond, &i->sacnPerSecond);
    } else if (name == "datagrams") {
        unsigned long long artnet = 0, sacn = 0, refused = 0;
        // Read into unsigned long long, the type that %llu requires, and then assigned to the
        // fields.
        if (std::sscanf(value.c_str(), "%llu %llu %llu", &artnet, &sacn, &refused) != 3)
            return false;
        i->artnetSent = artnet;
        i->sacnSent = sacn;
        i->refused = refused;
    } else if (name == "artnet") {
        i->artnet = Unescape(value);
    } else if (name == "address") {
        i->address = Unescape(value);
    } else if (name == "resolved") {
        i->resolved = Unescape(value);
    } else if (name == "port-open") {
        i->portOpen = value == "1";
    } else if (name == "node") {
        // Without a space substr() takes the whole value as the address, and the name is empty.
        const size_t space = value.find(' ');
        i->nodes.push_back({Unescape(value.substr(0, space)),
                            space == std::string::npos ? "" : Unescape(value.substr(space + 1))});
    } else if (name == "sacn") {
        // %63s stores at most 63 characters and the terminating zero, which is exactly this array.
        char destination[64] = {};
        unsigned universe = 0;
        int priority = 0;
        if (std::sscanf(value.c_str(), "%u %63s %d", &universe, destination, &priority) != 3) {
            return false;
        }
        i->sacnUniverse = static_cast<uint16_t>(universe);
        i->sacnDestination = destination;
        i->priority = priority;
    } else if (name == "address-priority") {
        i->addressPriority = Unescape(value);
    } else if (name == "backup") {
        int sending = 0, ended = 0;
        unsigned long long takeovers = 0;
        if (std::sscanf(value.c_str(), "%d %llu %lf %lf %d", &sending, &takeovers,
                        &i->primaryHeardAgo, &i->primarySilentFor, &ended) != 5) {
            return false;
        }
        // The line itself tells that the interface is a backup; without it `backup` stays at its
        // default.
        i->backup = true;
        i->backupSending = sending == 1;
        i->takeovers = takeovers;
        i->primaryEnded = ended == 1;
    } else if (name == "backup-primary") {
        const size_t space = value.find(' ');
        i->primaryAddress = Unescape(value.substr(0, space));
        i->primaryName = space == std::string::npos ? "" : Unescape(value.substr(space + 1));
    } else if (name == "backup-named") {
        i->primaryNamed = Unescape(value);
    } else if (name == "source") {
        return DecodeSource(value, i);
    } else if (name == "source-outcome") {
        // An outcome belongs to the source read last, so one without a source before it is an
        // error.
        if (i->sources.empty()) return false;
        i->sources.back().outcome = Unescape(value);
    } else if (name == "backup-deaf") {
        i->backupDeaf = value == "1";
    } else if (name == "cid-clash") {
        i->cidClash = value == "1";
    } else if (name == "refusing") {
        i->refusing = Unescape(value);
    } else if (name == "summary") {
        i->summary = Unescape(value);
    } else if (name == "levels") {
        if (!DecodeLevels(value, i->levels)) return false;
        *levels = true;
    }
    return true;
}

// Writes one interface as a JSON object. Texts go through Json(), which supplies the quotes, and
// null stands for values that do not apply at present.
void InterfaceAsJson(const dxInterfaceStatus& i, std::ostringstream& out) {
    const std::string firmware = dxStateLog::FormatVersion(i.firmwareVersion);
    out << "{\"name\": " << Json(i.name) << ", \"match\": " << Json(i.match)
        << ", \"connected\": " << (i.connected ? "true" : "false")
        << ", \"firmware\": " << (i.connected ? Json(firmware) : "null")
        << ", \"net\": " << static_cast<int>(i.net) << ", \"universe\": " << Json(Hex2(i.universe))
        << ", \"port_address\": " << (((i.net & 0x7F) << 8) | (i.universe & 0xFF))
        << ", \"packets_per_second\": " << Rate(i.packetsPerSecond)
        << ", \"artnet_packets_per_second\": " << Rate(i.artnetPerSecond)
        << ", \"sacn_packets_per_second\": " << Rate(i.sacnPerSecond)
        << ", \"artnet_packets_sent\": " << i.artnetSent
        << ", \"sacn_packets_sent\": " << i.sacnSent << ", \"datagrams_refused\": " << i.refused
        << ", \"artnet\": " << Json(i.artnet)
        << ", \"address\": " << (i.artnet == "address" ? Json(i.address) : "null")
        << ", \"resolved\": " << (i.resolved.empty() ? "null" : Json(i.resolved))
        << ", \"port_open\": " << (i.portOpen ? "true" : "false") << ", \"nodes\": [";
    for (size_t k = 0; k < i.nodes.size(); ++k) {
        out << (k ? ", " : "") << "{\"address\": " << Json(i.nodes[k].address)
            << ", \"name\": " << Json(i.nodes[k].name) << "}";
    }
    out << "], \"sacn\": ";
    if (i.sacnUniverse == 0) {
        out << "null";
    } else {
        out << "{\"universe\": " << i.sacnUniverse
            << ", \"destination\": " << Json(i.sacnDestination) << ", \"priority\": " << i.priority
            << ", \"address_priority\": "
            << (i.addressPriority.empty() ? std::string("null") : Json(i.addressPriority)) << "}";
    }
    out << ", \"role\": " << (i.backup ? "\"backup\"" : "\"primary\"") << ", \"backup\": ";
    if (!i.backup) {
        out << "null";
    } else {
        out << "{\"sending\": " << (i.backupSending ? "true" : "false")
            << ", \"takeovers\": " << i.takeovers << ", \"primary_heard_seconds_ago\": "
            << (i.primaryHeardAgo < 0 ? "null" : Rate(i.primaryHeardAgo))
            << ", \"primary_silent_seconds\": " << Rate(i.primarySilentFor)
            << ", \"primary_ended\": " << (i.primaryEnded ? "true" : "false")
            << ", \"text\": " << Json(BackupText(i))
            << ", \"cannot_hear\": " << (i.backupDeaf ? "true" : "false")
            << ", \"cid_clash\": " << (i.cidClash ? "true" : "false")
            << ", \"primary\": " << (i.primaryNamed.empty() ? "null" : Json(i.primaryNamed)) << "}";
    }
    out << ", \"sources\": [";
    for (size_t k = 0; k < i.sources.size(); ++k) {
        const dxSourceStatus& o = i.sources[k];
        out << (k ? ", " : "") << "{\"protocol\": " << Json(o.protocol)
            << ", \"address\": " << Json(o.address)
            << ", \"cid\": " << (o.cid.empty() ? "null" : Json(o.cid))
            << ", \"name\": " << Json(o.name) << ", \"priority\": " << o.priority
            << ", \"slots\": " << (o.slots.empty() ? "null" : Json(o.slots))
            << ", \"role\": " << Json(o.role) << ", \"outcome\": " << Json(o.outcome)
            << ", \"warning\": " << (o.warn ? "true" : "false")
            << ", \"heard_seconds_ago\": " << Rate(o.heardAgo) << "}";
    }
    out << "]";
    out << ", \"state\": " << Json(StateText(i))
        << ", \"refusing\": " << (i.refusing.empty() ? std::string("null") : Json(i.refusing));
    out << ", \"summary\": " << Json(i.summary) << ", \"levels\": [";
    // The cast is needed for numbers; a uint8_t would be written as a raw character.
    for (size_t k = 0; k < 512; ++k) out << (k ? ", " : "") << static_cast<int>(i.levels[k]);
    out << "]}";
}

}  // namespace

// Joins what is in use: with universe 7000 forced and ArtSync on, the text is "sACN sync universe
// 7000 (forced), ArtSync"; with neither it is "off".
std::string SyncStatusText(const dxBridgeStatus& s) {
    std::string text;
    if (s.syncUniverse != 0) {
        text = "sACN sync universe " + std::to_string(s.syncUniverse) +
               (s.syncForce ? " (forced)" : " (receivers hold without it)");
    }
    if (s.artsync) text += std::string(text.empty() ? "" : ", ") + "ArtSync";
    return text.empty() ? "off" : text;
}

// The order of the tests is the order of importance: a missing interface hides the standby, and
// the standby hides refused sends. Only the first that applies is told.
std::string StateText(const dxInterfaceStatus& i) {
    if (!i.connected) return "NOT Connected: last levels received";
    if (i.backup && !i.backupSending) return "Standing by \u2014 not sending";
    if (!i.refusing.empty()) return "Sends refused \u2014 " + i.refusing;
    return "Connected";
}

// Words for a backup only; it does not look at `backup` itself. While standing by, the reasons why
// it may not hear the primary properly come first, then whether one has been heard at all, then
// how long ago. While sending, it tells why.
std::string BackupText(const dxInterfaceStatus& i) {
    char text[96];
    if (i.backupDeaf && !i.backupSending) return kCannotHear;
    if (i.cidClash && !i.backupSending) return kCidClash;
    if (!i.backupSending) {
        if (i.primaryHeardAgo < 0) {
            return i.primaryNamed.empty()
                       ? "standing by (waiting to hear the primary)"
                       : "standing by (waiting to hear the primary " + i.primaryNamed + ")";
        }
        std::snprintf(text, sizeof(text), "heard %.1f s ago", i.primaryHeardAgo);
        std::string who = "primary ";
        // The name is added only together with an address; with neither the text reads "primary
        // heard 0.4 s ago".
        if (!i.primaryAddress.empty()) {
            who += i.primaryAddress + " ";
            if (!i.primaryName.empty()) who += "'" + i.primaryName + "' ";
        }
        return "standing by \u2014 " + who + text;
    }
    // A backup that takes over alone may be one whose primary sends where it
    // cannot hear: said until a primary is heard.
    if (i.primaryHeardAgo < 0 && !i.primaryEnded) {
        return "sending (" + std::string(kNoPrimaryHeard) + ")";
    }
    // Turns the duration into a time of day, dropping fractions of a second: 12.7 s of silence at
    // 20:15:30 gives 20:15:18. Calculated anew at every call, so a step of the system clock moves
    // the time shown.
    const std::time_t since = std::time(nullptr) - static_cast<std::time_t>(i.primarySilentFor);
    std::tm local = {};
#ifdef _WIN32
    // Takes its arguments in the opposite order from localtime_r. Both fill the caller's struct
    // and not a shared one, as std::localtime would.
    localtime_s(&local, &since);
#else
    localtime_r(&since, &local);
#endif
    char clock[16];
    std::strftime(clock, sizeof(clock), "%H:%M:%S", &local);
    std::snprintf(text, sizeof(text), "sending (primary %s %s)",
                  i.primaryEnded ? "ended its stream at" : "silent since", clock);
    return text;
}

// The lines for the whole bridge have to come before the first interface: DecodeStatus takes
// "host", "sync" and "artsync" only while it has none.
std::string EncodeStatus(const dxBridgeStatus& s) {
    std::ostringstream out;
    out << kMagic << ' ' << s.version << '\n'
        << "pid " << s.pid << '\n'
        << "uptime " << s.uptimeSeconds << '\n';
    if (!s.host.empty()) out << "host " << Escape(s.host) << '\n';
    for (const std::string& l : s.log) out << "log " << Escape(l) << '\n';
    if (s.syncUniverse != 0) {
        out << "sync " << s.syncUniverse << ' ' << (s.syncForce ? 1 : 0) << ' ' << s.syncsSent
            << '\n';
    }
    if (s.artsync) out << "artsync 1 " << s.artsyncsSent << '\n';
    for (const dxInterfaceStatus& i : s.interfaces) EncodeInterface(i, out);
    return out.str();
}

// Returns true only for a status of exactly this version with at least one interface and levels
// for each. On false, `s` may be partly filled and should not be used.
bool DecodeStatus(const std::string& text, dxBridgeStatus* s) {
    *s = dxBridgeStatus();
    std::istringstream lines(text);
    std::string line;
    // sizeof counts the terminating zero, which makes up for the space: 14 letters and 1 make the
    // 15 characters compared, and the version starts right after them. compare() gives 0 when they
    // are equal.
    if (!std::getline(lines, line) || line.compare(0, sizeof(kMagic), std::string(kMagic) + " ")) {
        return false;
    }
    s->version = std::atoi(line.c_str() + sizeof(kMagic));
    if (s->version != dxBridgeStatus::kVersion) return false;
    bool levels = true;  // each interface needs its own
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        // Only the first space separates, so the value may contain more; a line without one is all
        // name.
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "pid") {
            s->pid = std::atol(value.c_str());
        } else if (name == "uptime") {
            s->uptimeSeconds = std::strtoull(value.c_str(), nullptr, 10);
        } else if (name == "host" && s->interfaces.empty()) {
            s->host = Unescape(value);
        } else if (name == "log") {
            s->log.push_back(Unescape(value));
        } else if (name == "sync" && s->interfaces.empty()) {
            unsigned universe = 0;
            int force = 0;
            unsigned long long sent = 0;
            if (std::sscanf(value.c_str(), "%u %d %llu", &universe, &force, &sent) != 3) {
                return false;
            }
            s->syncUniverse = static_cast<uint16_t>(universe);
            s->syncForce = force == 1;
            s->syncsSent = sent;
        } else if (name == "artsync" && s->interfaces.empty()) {
            unsigned long long sent = 0;
            // The 1 in the format has to match literally, so another value leaves artsync false
            // without refusing the status.
            s->artsync = std::sscanf(value.c_str(), "1 %llu", &sent) == 1;
            s->artsyncsSent = sent;
        } else if (name == "interface") {
            // The interface before this one has to be complete; the test after the loop does the
            // same for the last.
            if (!levels) return false;
            s->interfaces.push_back(dxInterfaceStatus());
            s->interfaces.back().name = Unescape(value);
            levels = false;
        } else if (!s->interfaces.empty() &&
                   !DecodeInterfaceLine(name, value, &s->interfaces.back(), &levels)) {
            return false;
        }
    }
    return levels && !s->interfaces.empty();
}

// The first interface's state also stands at the top, as a bridge of one
// interface has always given it.
std::string StatusAsJson(const dxBridgeStatus& s) {
    // The interfaces are also listed in full below; without any, the keys copied from the first
    // one are missing at the top and the list is empty.
    std::ostringstream out;
    out << "{\"version\": " << s.version << ", \"pid\": " << s.pid
        << ", \"uptime_seconds\": " << s.uptimeSeconds;
    if (!s.interfaces.empty()) {
        const dxInterfaceStatus& first = s.interfaces.front();
        out << ", \"connected\": " << (first.connected ? "true" : "false")
            << ", \"universe\": " << Json(Hex2(first.universe))
            << ", \"packets_per_second\": " << Rate(first.packetsPerSecond) << ", \"levels\": [";
        // No comma before the first element, as JSON allows none to spare.
        for (size_t k = 0; k < 512; ++k) {
            out << (k ? ", " : "") << static_cast<int>(first.levels[k]);
        }
        out << "]";
    }
    out << ", \"host\": " << Json(s.host) << ", \"sync\": ";
    if (s.syncUniverse == 0) {
        out << "null";
    } else {
        out << "{\"universe\": " << s.syncUniverse
            << ", \"force\": " << (s.syncForce ? "true" : "false") << ", \"sent\": " << s.syncsSent
            << "}";
    }
    out << ", \"artsync\": ";
    if (s.artsync) {
        out << "{\"sent\": " << s.artsyncsSent << "}";
    } else {
        out << "null";
    }
    out << ", \"sync_text\": " << Json(SyncStatusText(s)) << ", \"log\": [";
    for (size_t i = 0; i < s.log.size(); ++i) out << (i ? ", " : "") << Json(s.log[i]);
    out << "], \"interfaces\": [";
    for (size_t i = 0; i < s.interfaces.size(); ++i) {
        if (i) out << ", ";
        InterfaceAsJson(s.interfaces[i], out);
    }
    out << "]}";
    return out.str();
}

// The line by which a client names itself and the version it speaks; HelloVersion reads it back.
std::string ClientHello() {
    return std::string(kHello) + " " + std::to_string(dxBridgeStatus::kVersion);
}

// Returns 0 for anything that does not start with the expected word and a space, and also when no
// number follows, so 0 can't serve as a real version. "veldrin-monitor 3" gives 3.
int HelloVersion(const std::string& hello) {
    const std::string prefix = std::string(kHello) + " ";
    if (hello.compare(0, prefix.size(), prefix) != 0) return 0;
    return std::atoi(hello.c_str() + prefix.size());
}
