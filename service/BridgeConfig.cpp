/*
 * Turns config text into `dxBridgeSettings`, checks the result and puts it back into words.
 * `ReadBridgeConfig` goes over the file once, applying lines above the first section at once and
 * holding section lines back; each section then starts as a copy of the global settings and takes
 * its own lines over them. A `ConfigLine` applies one line and words its warnings, passing most
 * keys to `ApplySacnSetting`, which the command line uses too. The checks on whole settings run
 * after reading, because they compare keys and sections with each other. `ChangedSettings` relies
 * on `SettingsText` giving the same keys in the same order each time.
 */
#include "service/BridgeConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "net/Ipv4Text.h"
#include "settings/SettingsFile.h"
#include "settings/UniverseTextUtf8.h"
#include "views/log/EngineText.h"
#include "views/status/BridgeStatus.h"
#include "views/web/HostCheck.h"

namespace {

// Seconds to a tenth, as written: one or two digits, then at most a point
// and one digit ("2", "2.5", "12.5"); milliseconds in `ms`.
bool ParseTenths(const std::string& text, uint32_t* ms) {
    // Without a point, `substr(0, npos)` takes the whole text. "12.5" splits into "12" and "5" and
    // gives 12 * 1000 + 5 * 100 = 12500 ms.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string tenth = point == std::string::npos ? "" : text.substr(point + 1);
    auto digits = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Two digits at most keep `std::stoul` from throwing and the result at 99900 ms or less;
    // callers set their own narrower range. ".5" fails here, and "2." fails on the next line,
    // because a point needs its digit.
    if (whole.empty() || whole.size() > 2 || !digits(whole)) return false;
    if (point != std::string::npos && (tenth.size() != 1 || !digits(tenth))) return false;
    *ms = static_cast<uint32_t>(std::stoul(whole)) * 1000 +
          (tenth.empty() ? 0 : static_cast<uint32_t>(tenth[0] - '0') * 100);
    return true;
}

// Carriage returns count as white space because the file is opened in binary and split at line
// feeds only, so a line from Windows still ends in one.
std::string Trim(const std::string& s) {
    const char* space = " \t\r";
    const size_t begin = s.find_first_not_of(space);
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

// Matches whole words in lower case only; "Yes" is refused. `value` is left alone on failure, so
// the caller picks the fallback.
bool ParseYesNo(const std::string& text, bool* value) {
    for (const char* yes : {"yes", "true", "on", "1"}) {
        if (text != yes) continue;
        *value = true;
        return true;
    }
    for (const char* no : {"no", "false", "off", "0"}) {
        if (text != no) continue;
        *value = false;
        return true;
    }
    return false;
}

// One "Key=value" line, applied; a warning when it is not what was meant.
class ConfigLine {
  public:
    // Made anew for each line, so `where` and the comment hint belong to that line alone.
    ConfigLine(const std::string& where, std::vector<std::string>* warnings)
        : m_where(where), m_warnings(warnings) {}

    void Apply(const std::string& key, const std::string& value, dxBridgeSettings* settings) {
        // Set before any branch can warn, since `Warn` puts the hint into its text. A `Warn`
        // without an `Apply` before it has an empty hint.
        m_hint = CommentHint(value);
        const std::vector<std::string>& keys = BridgeConfigKeys();
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            Warn("unknown key " + key + "; the line is ignored");
        } else if (key == "SendAddress" || key == "address") {
            ApplyAddress(key, value, settings);
        } else if (key == "SendUniverse") {
            ApplyUniverse(value, settings);
        } else if (key == "universe") {
            ApplyPortAddress(value, settings);
        } else if (key == "verbose") {
            // A bad value turns verbose off, even when an earlier line had turned it on; the other
            // keys keep what they had.
            if (!ParseYesNo(value, &settings->verbose)) {
                settings->verbose = false;
                Warn("verbose=" + value + " is not yes or no; using no");
            }
        } else {
            bool known = false;
            std::string error;
            const dxBridgeSettings before = *settings;
            if (!ApplySacnSetting(key, value, settings, &known, &error)) {
                *settings = before;
                Warn(error + "; the line is ignored");
            } else if (!known) {
                Warn("unknown key " + key + "; the line is ignored");
            }
        }
    }

    // A hint goes before "; the line is ignored", which the service leaves
    // out when it refuses the file.
    void Warn(const std::string& text) {
        std::string line = text;
        // For "ttl is 1 to 255, not '5 # hops'; the line is ignored" the hint lands right after
        // the closing quote. Text without "; " gets it at the end.
        const size_t cut = line.find("; ");
        line.insert(cut == std::string::npos ? line.size() : cut, m_hint);
        m_warnings->push_back(m_where + ": " + line);
    }

  private:
    // Only whole lines are comments, as in systemd's files: a value that
    // holds one after white space is told where comments go.
    static std::string CommentHint(const std::string& value) {
        // Looks at each mark in turn, as an early one may be part of the value: "a#b" gives no
        // hint, "a#b # desk" gives one for the second mark.
        for (size_t at = value.find_first_of("#;"); at != std::string::npos;
             at = value.find_first_of("#;", at + 1)) {
            if (at > 0 && (value[at - 1] == ' ' || value[at - 1] == '\t')) {
                return " (a comment goes on a line of its own, starting with # or ;)";
            }
        }
        return "";
    }

    void ApplyAddress(const std::string& key, const std::string& value,
                      dxBridgeSettings* settings) {
        if (value.empty()) {
            Warn(key + " is empty; keeping " + settings->address);
            return;
        }
        settings->address = value;
        settings->addressGiven = true;
    }

    void ApplyUniverse(const std::string& value, dxBridgeSettings* settings) {
        const int code = ParseUniverseUtf8(value);
        if (code == 0) {
            Warn("SendUniverse=" + value + " gives no universe; keeping " +
                 PortAddressText(0, settings->universe));
            return;
        }
        settings->universe = static_cast<UniverseCode>(code);
        // The two digits carry no Net, so one left by an earlier `universe` line must go: after
        // universe=3:0:1, keeping Net 3 would send to a different Port-Address.
        settings->net = 0;
        // The value was readable but loosely written. It is used all the same, and the warning
        // shows what it was taken for.
        if (!IsPlainUniverseText(value)) {
            Warn("SendUniverse=" + value + " is not one or two hexadecimal digits; using " +
                 PortAddressText(0, settings->universe));
        }
    }

    void ApplyPortAddress(const std::string& value, dxBridgeSettings* settings) {
        if (!ParsePortAddressText(value, &settings->net, &settings->universe)) {
            Warn("universe=" + value + " is not Net:Sub-Net:Universe (0-127:0-15:0-15); keeping " +
                 PortAddressText(settings->net, settings->universe));
        }
    }

    std::string m_where;
    std::vector<std::string>* m_warnings;
    std::string m_hint;
};

// A section's lines, applied once the global settings are all read.
struct SectionLines {
    dxInterfaceSection section;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>>
        lines;  // where, key, value
};

// "[interface NAME]": the name, or false for any other header.
bool ParseSectionHeader(const std::string& line, std::string* name) {
    const std::string prefix = "[interface ";
    // The prefix test comes first and fails for an empty line, so `back()` has a character to
    // read. In "[interface desk-a]" the prefix is 11 characters of 18, which leaves 18 - 11 - 1 =
    // 6 for the name.
    if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != ']') return false;
    *name = Trim(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    // "[interface ]" has no name and is refused; the reader then reports it as an unknown section.
    return !name->empty();
}

}  // namespace

namespace {

// Digits only, so a sign, a space or a point is refused. Leading zeros pass: "0100" is 100.
// `number` is also written when the range check fails, so it counts only when this returns true.
bool ParseNumber(const std::string& text, long min, long max, long* number) {
    // Nine digits reach 999999999, which fits a 32-bit `long`, so `std::stol` cannot throw.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    *number = std::stol(text);
    return *number >= min && *number <= max;
}

bool ParseAddress(const std::string& text, uint32_t* address) {
    unsigned a, b, c, d;
    char end;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &end) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    *address = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

}  // namespace

// Used twice: `ReadBridgeConfig` refuses these keys inside a section, which keeps all sections on
// the same global value, and `ChangedSettings` leaves the section's name off them.
bool IsBridgeWideKey(const std::string& key) {
    // The one web page, and the one moment at which all universes change.
    return key == "http" || key == "http-host" || key == "sync-universe" || key == "sync-force" ||
           key == "artsync";
}

// Needs finished settings: `protocol` and `address-priority` may come in either order, or one from
// the global lines and the other from a section. With protocol=both the priorities pass, as sACN
// carries them.
bool CheckProtocolKeys(const std::string& name, const dxBridgeSettings& s, std::string* error) {
    if (!s.hasAddressPriorities || s.protocol != dxProtocol::ArtNet) return true;
    *error = (name.empty() ? std::string() : "[interface " + name + "] ") +
             "address-priority= is sACN's (START code 0xDD) and this sends Art-Net only, which "
             "has no per-address priority: send protocol=sacn or protocol=both, or leave "
             "address-priority= out";
    return false;
}

std::string SyncText(const dxBridgeSettings& s) {
    // Only the three synchronization fields are filled in; the status is a carrier, so that
    // settings and a running bridge's status are worded by the same `SyncStatusText`.
    dxBridgeStatus status;
    status.syncUniverse = s.syncUniverse;
    status.syncForce = s.syncForce;
    status.artsync = s.artsync;
    return SyncStatusText(status);
}

// `ConfigLine::Apply` looks here first, so a key added to `ApplySacnSetting` alone works on that
// path only once it is listed here too; until then the config file reports it as unknown.
const std::vector<std::string>& BridgeConfigKeys() {
    static const std::vector<std::string> keys = {
        "address",       "universe",      "SendAddress", "SendUniverse",        "verbose",
        "protocol",      "sacn-universe", "priority",    "multicast-interface", "ttl",
        "http",          "http-host",     "role",        "backup-timeout",      "match",
        "sync-universe", "sync-force",    "artsync",     "address-priority",    "primary"};
    return keys;
}

// A chain of keys, where each branch either stores a value or returns false with `error` filled. A
// refused value may already have been written to its field, so a caller that wants the old one
// must keep a copy, as `ConfigLine::Apply` does.
bool ApplySacnSetting(const std::string& key, const std::string& value, dxBridgeSettings* settings,
                      bool* known, std::string* error) {
    *known = true;
    // Shared by the numeric keys. The range is checked before each cast, so none of the narrowing
    // casts below can lose digits.
    long number = 0;
    if (key == "protocol") {
        if (value == "artnet") {
            settings->protocol = dxProtocol::ArtNet;
        } else if (value == "sacn") {
            settings->protocol = dxProtocol::Sacn;
        } else if (value == "both") {
            settings->protocol = dxProtocol::Both;
        } else {
            *error = "protocol is artnet, sacn or both, not '" + value + "'";
            return false;
        }
    } else if (key == "sacn-universe") {
        if (!ParseNumber(value, e131::kMinUniverse, e131::kMaxUniverse, &number)) {
            *error = "sacn-universe is 1 to 63999, not '" + value + "'";
            return false;
        }
        settings->sacnUniverse = static_cast<uint16_t>(number);
    } else if (key == "priority") {
        if (!ParseNumber(value, 0, e131::kMaxPriority, &number)) {
            *error = "priority is 0 to 200, not '" + value + "'";
            return false;
        }
        settings->priority = static_cast<uint8_t>(number);
    } else if (key == "multicast-interface") {
        if (!ParseAddress(value, &settings->multicastInterface)) {
            *error = "multicast-interface is an IPv4 address, not '" + value + "'";
            return false;
        }
    } else if (key == "http-host") {
        if (!ParseHostNames(value, &settings->httpHosts)) {
            *error = "http-host is a list of host names separated by commas, not '" + value + "'";
            return false;
        }
    } else if (key == "http") {
        // The address and port are parsed only to check the text and are then dropped; the setting
        // stays as text, and `RunService` parses it again when it starts the page.
        uint32_t address = 0;
        uint16_t port = 0;
        if (value != "off" && !ParseHttpListen(value, &address, &port)) {
            *error = "http is ADDRESS:PORT (127.0.0.1:8454) or off, not '" + value + "'";
            return false;
        }
        settings->http = value;
    } else if (key == "role") {
        if (value != "primary" && value != "backup") {
            *error = "role is primary or backup, not '" + value + "'";
            return false;
        }
        settings->backup = value == "backup";
    } else if (key == "backup-timeout") {
        uint32_t ms = 0;
        // `ParseTenths` accepts up to 99.9 seconds, so the upper limit is set here: "60.1" gives
        // 60100 and is refused.
        if (!ParseTenths(value, &ms) || ms > 60000) {
            *error = "backup-timeout is 1.5 to 60 seconds, to a tenth, not '" + value + "'";
            return false;
        }
        // A readable but short value gets its own message with the reason. "1.4" gives 1400, below
        // the 1500 ms limit; "1.5" just passes.
        if (ms < kShortestBackupTimeoutMs) {
            *error = "backup-timeout " + value +
                     " is too short: a primary whose levels do not change sends only a "
                     "keep-alive every 1.025 s (Art-Net) or 0.9 s (sACN), so the backup would "
                     "take over beside it; 1.5 s is the least";
            return false;
        }
        settings->backupTimeoutMs = ms;
    } else if (key == "primary") {
        if (value == "any") {
            settings->backupPrimary = 0;
        } else if (!ParseAddress(value, &settings->backupPrimary) || settings->backupPrimary == 0) {
            *error =
                "primary is the IPv4 address of the backup's primary, or any, not '" + value + "'";
            return false;
        }
    } else if (key == "sync-universe") {
        // Zero means off in the settings but is not accepted as text: the number must be at least
        // 1, so "off" is the one way to get it.
        if (value == "off") {
            settings->syncUniverse = 0;
        } else if (!ParseNumber(value, e131::kMinUniverse, e131::kMaxUniverse, &number)) {
            *error = "sync-universe is 1 to 63999 or off, not '" + value + "'";
            return false;
        } else {
            settings->syncUniverse = static_cast<uint16_t>(number);
        }
    } else if (key == "sync-force" || key == "artsync") {
        // Parsed into a local first, so a bad value leaves both flags as they were. The other
        // words of `ParseYesNo`, such as yes and 1, are taken here too.
        bool on = false;
        if (!ParseYesNo(value, &on)) {
            *error = key + " is on or off, not '" + value + "'";
            return false;
        }
        (key == "artsync" ? settings->artsync : settings->syncForce) = on;
    } else if (key == "address-priority") {
        // Off clears the flag and leaves the table as it was, so the table means something only
        // while the flag is set. `SettingsText` follows the same rule.
        if (value == "off") {
            settings->hasAddressPriorities = false;
        } else if (!ParseAddressPriorities(value, &settings->addressPriorities, error)) {
            return false;
        } else {
            settings->hasAddressPriorities = true;
        }
    } else if (key == "ttl") {
        if (!ParseNumber(value, 1, 255, &number)) {
            *error = "ttl is 1 to 255, not '" + value + "'";
            return false;
        }
        settings->ttl = static_cast<int>(number);
    } else {
        *known = false;
    }
    return true;
}

bool ParseHttpListen(const std::string& text, uint32_t* address, uint16_t* port) {
    // The port must be the only thing after the last colon: "8454" converts one field, while
    // "8454x" and "123456" convert a second and are refused. Five digits can still say 70000,
    // hence the test against 65535. The address may be written before the port is refused, so use
    // the outputs only on true.
    const size_t colon = text.rfind(':');
    unsigned value = 0;
    char end = 0;
    if (colon == std::string::npos || !ParseDottedQuad(text.substr(0, colon), address) ||
        std::sscanf(text.c_str() + colon + 1, "%5u%c", &value, &end) != 1 || value == 0 ||
        value > 65535) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// Port-Addresses start at 0 and sACN universes at 1, hence the added one: 0:1:5 is Port-Address 21
// and goes out as sACN universe 22. A stored 0 marks the setting as not given.
uint16_t SacnUniverseOf(const dxBridgeSettings& s) {
    return s.sacnUniverse != 0 ? s.sacnUniverse
                               : static_cast<uint16_t>(PortAddressOf(s.net, s.universe) + 1);
}

const char* ProtocolName(dxProtocol protocol) {
    switch (protocol) {
        case dxProtocol::ArtNet:
            return "artnet";
        case dxProtocol::Sacn:
            return "sacn";
        case dxProtocol::Both:
            break;
    }
    return "both";
}

// Compares each pair once and stops at the first clash. The settings must already hold the global
// values: two sections that both leave `universe` out inherit the same one and clash here.
bool CheckSections(const std::vector<dxInterfaceSection>& sections, std::string* error) {
    auto both = [](const dxInterfaceSection& a, const dxInterfaceSection& b) {
        return "[interface " + a.name + "] (" + a.where + ") and [interface " + b.name + "] (" +
               b.where + ")";
    };
    // Asked as "not the other protocol only", so that `Both` counts on either side. One section on
    // Art-Net only and one on sACN only may share a universe.
    auto sendsArtnet = [](const dxBridgeSettings& s) { return s.protocol != dxProtocol::Sacn; };
    auto sendsSacn = [](const dxBridgeSettings& s) { return s.protocol != dxProtocol::ArtNet; };
    for (size_t i = 0; i < sections.size(); ++i) {
        for (size_t j = i + 1; j < sections.size(); ++j) {
            const dxInterfaceSection& a = sections[i];
            const dxInterfaceSection& b = sections[j];
            if (a.name == b.name) {
                *error = both(a, b) + " have the same name";
                return false;
            }
            if (a.match.SameAs(b.match)) {
                *error = both(a, b) + " can only match the same interface (" + a.match.Text() + ")";
                return false;
            }
            const dxBridgeSettings& x = a.settings;
            const dxBridgeSettings& y = b.settings;
            // Net and the low eight bits, Sub-Net and Universe, make up the address on the wire.
            // Higher bits of the code are masked off, so they cannot make two equal universes look
            // different.
            if (sendsArtnet(x) && sendsArtnet(y) && x.net == y.net &&
                (x.universe & 0xFF) == (y.universe & 0xFF)) {
                *error = both(a, b) + " both send Art-Net universe " +
                         PortAddressText(x.net, x.universe);
                return false;
            }
            // Compares the universes as sent, not as written: sacn-universe=22 in one section
            // clashes with universe=0:1:5 in another that leaves `sacn-universe` out.
            if (sendsSacn(x) && sendsSacn(y) && SacnUniverseOf(x) == SacnUniverseOf(y)) {
                *error =
                    both(a, b) + " both send sACN universe " + std::to_string(SacnUniverseOf(x));
                return false;
            }
        }
    }
    return true;
}

bool ReadBridgeConfig(const std::string& path, dxBridgeSettings* settings,
                      std::vector<std::string>* warnings, std::string* error,
                      std::vector<dxInterfaceSection>* sections) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The whole file is converted before it is split, so the search for line ends, marks and keys
    // below works on UTF-8 whatever the file was saved in.
    std::istringstream lines(settings_file::ToUtf8(bytes.str()));
    std::string line;
    std::vector<SectionLines> found;
    // Blank and comment lines are skipped with `continue`, which still counts them, so the numbers
    // in warnings match an editor's.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
        const std::string where = path + ":" + std::to_string(number);
        ConfigLine config(where, warnings);
        std::string name;
        if (sections != nullptr && ParseSectionHeader(trimmed, &name)) {
            found.push_back(SectionLines());
            found.back().section.name = name;
            found.back().section.where = where;
            continue;
        }
        if (sections != nullptr && trimmed[0] == '[' && trimmed.back() == ']') {
            config.Warn("unknown section " + trimmed + " (a section is [interface NAME]); ignored");
            continue;
        }
        // The first equals sign divides the line, so a value may hold more of them.
        const size_t equals = trimmed.find('=');
        // A line that opens with a bracket is never taken as a setting, even with an equals sign
        // in it, such as a header that lacks its closing bracket.
        if (equals == std::string::npos || trimmed[0] == '[') {
            config.Warn("not a Key=value line; ignored");
            continue;
        }
        const std::string key = Trim(trimmed.substr(0, equals));
        const std::string value = settings_file::UnescapeValue(Trim(trimmed.substr(equals + 1)));
        // From the first section header on, lines belong to the latest section, so global settings
        // have to stand above it.
        if (!found.empty()) {
            found.back().lines.push_back({where, {key, value}});
        } else if (key == "match") {
            config.Warn("match belongs in an [interface] section; ignored");
        } else {
            config.Apply(key, value, settings);
        }
    }
    // `found` has entries only when the caller passed `sections`, so the pointer is valid in this
    // loop. Sections are appended in file order to what the vector already holds;
    // `ReadRunSettings` empties it beforehand.
    for (SectionLines& s : found) {
        // The copy must come before the section's own lines, or it would overwrite them.
        s.section.settings = *settings;
        for (const auto& l : s.lines) {
            ConfigLine config(l.first, warnings);
            const std::string& key = l.second.first;
            const std::string& value = l.second.second;
            if (IsBridgeWideKey(key)) {
                config.Warn(key +
                            "= is for the whole bridge: put it above the first [interface] "
                            "section; ignored");
            } else if (key != "match") {
                config.Apply(key, value, &s.section.settings);
            } else if (!dxInterfaceMatch::Parse(value, &s.section.match)) {
                config.Warn("match=" + value +
                            " is not serial:NUMBER, port:PATH or any; using any");
                // A bad match ends as any, as the warning says, even if an earlier line of the
                // section gave a good one.
                s.section.match = dxInterfaceMatch();
            }
        }
        sections->push_back(s.section);
    }
    // Warnings do not make this fail; the caller decides what they mean. `ReadUnits` refuses a
    // config file that has any.
    return true;
}

// Values that stand for a default or for nothing are put in words, since a bare 0 would read as a
// real universe or address. `addressGiven` has no entry, so a change in it alone is not reported.
std::vector<std::pair<std::string, std::string>> SettingsText(const dxBridgeSettings& s) {
    auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
    std::string hosts;
    for (const std::string& h : s.httpHosts) hosts += (hosts.empty() ? "" : ",") + h;
    // Indexed by the enum's value, so the order must stay that of `dxProtocol`.
    const char* protocols[] = {"artnet", "sacn", "both"};
    return {
        {"address", s.address},
        {"universe", PortAddressText(s.net, s.universe)},
        {"protocol", protocols[static_cast<int>(s.protocol)]},
        {"sacn-universe",
         s.sacnUniverse != 0 ? std::to_string(s.sacnUniverse) : "the Port-Address + 1"},
        {"priority", std::to_string(s.priority)},
        {"address-priority",
         s.hasAddressPriorities ? AddressPrioritiesText(s.addressPriorities) : "off"},
        {"multicast-interface",
         s.multicastInterface != 0 ? DottedQuad(s.multicastInterface) : "the system's choice"},
        {"ttl", std::to_string(s.ttl)},
        {"role", s.backup ? "backup" : "primary"},
        {"backup-timeout", SecondsText(s.backupTimeoutMs / 1000.0)},
        {"primary", s.backupPrimary != 0 ? DottedQuad(s.backupPrimary) : "any"},
        {"sync-universe", s.syncUniverse != 0 ? std::to_string(s.syncUniverse) : "off"},
        {"sync-force", onOff(s.syncForce)},
        {"artsync", onOff(s.artsync)},
        {"http", s.http},
        {"http-host", hosts.empty() ? "none" : hosts},
        {"verbose", s.verbose ? "yes" : "no"},
    };
}

std::vector<std::string> ChangedSettings(const std::string& section, const dxBridgeSettings& before,
                                         const dxBridgeSettings& after) {
    // Both lists have the same keys at the same places, which lets the loop pair them by index. An
    // entry that appeared only under some condition would break this.
    const auto was = SettingsText(before), is = SettingsText(after);
    std::vector<std::string> lines;
    for (size_t i = 0; i < was.size(); ++i) {
        // Compares the words, not the fields, so only a difference that can be shown is told. A
        // priority raised from 100 to 150 in desk-a gives "[desk-a] priority 100 → 150".
        if (was[i].second == is[i].second) continue;
        // A bridge-wide key is the whole bridge's, whichever section tells it.
        const bool ofTheSection = !section.empty() && !IsBridgeWideKey(was[i].first);
        lines.push_back((ofTheSection ? "[" + section + "] " : "") + was[i].first + " " +
                        was[i].second + " \u2192 " + is[i].second);
    }
    return lines;
}
