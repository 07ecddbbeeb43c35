/*
 * Turns a dxBridgeStatus into the line-based text a bridge publishes and back, and into JSON for
 * scripts. EncodeStatus and DecodeStatus mirror each other, so a changed line name, escape or
 * digit count has to change in both. Free text passes through Escape on the way out and Unescape
 * on the way in, because a raw newline would split a line in two. Nothing here keeps state between
 * calls.
 */
#include "headless/status/BridgeStatus.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

const char kMagic[] = "veldrin-status";
const char kHello[] = "veldrin-monitor";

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
        // Through unsigned char, since a negative char would fail the range test; UTF-8 bytes from
        // 0x80 up pass unchanged.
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
        // The backslash itself travels as \x5c, so a literal \x41 goes out as \x5cx41 and comes
        // back intact: decoded bytes are not scanned again. An incomplete or non-hex sequence is
        // kept as plain text.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

std::string EncodeStatus(const dxBridgeStatus& s) {
    std::ostringstream out;
    char universe[8], rate[32];
    // Only the low byte is sent; DecodeStatus puts 0x200 back, so 0x205 travels as 05.
    std::snprintf(universe, sizeof(universe), "%02X", s.universe & 0xFF);
    std::snprintf(rate, sizeof(rate), "%.1f", s.packetsPerSecond);
    out << kMagic << ' ' << s.version << '\n'
        << "pid " << s.pid << '\n'
        << "connected " << (s.connected ? 1 : 0) << '\n'
        << "universe " << universe << '\n'
        << "packets-per-second " << rate << '\n'
        << "destination " << Escape(s.destination) << '\n';
    for (const std::string& n : s.nodes) out << "node " << Escape(n) << '\n';
    for (const std::string& l : s.log) out << "log " << Escape(l) << '\n';
    out << "levels ";
    for (uint8_t v : s.levels) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02X", v);
        out << hex;
    }
    out << '\n';
    return out.str();
}

bool DecodeStatus(const std::string& text, dxBridgeStatus* s) {
    *s = dxBridgeStatus();
    std::istringstream lines(text);
    std::string line;
    // sizeof(kMagic) counts the terminating NUL, 15 in all, which matches the magic's 14
    // characters plus the space; the version digits therefore start at offset 15.
    if (!std::getline(lines, line) || line.compare(0, sizeof(kMagic), std::string(kMagic) + " ")) {
        return false;
    }
    s->version = std::atoi(line.c_str() + sizeof(kMagic));
    if (s->version != dxBridgeStatus::kVersion) return false;
    // The one line required after the header: missing or not 1024 digits long, it leaves this
    // false and the message is refused. Other absent lines keep their defaults, and unknown names
    // are skipped.
    bool levels = false;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        // Split at the first space only, so a node value may hold spaces. Without a space,
        // substr(0, npos) takes the whole line as the name.
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "pid") {
            s->pid = std::atol(value.c_str());
        } else if (name == "connected") {
            s->connected = value == "1";
        } else if (name == "universe") {
            s->universe =
                static_cast<UniverseCode>(0x200 | (std::strtol(value.c_str(), nullptr, 16) & 0xFF));
        } else if (name == "packets-per-second") {
            s->packetsPerSecond = std::atof(value.c_str());
        } else if (name == "destination") {
            s->destination = Unescape(value);
        } else if (name == "node") {
            s->nodes.push_back(Unescape(value));
        } else if (name == "log") {
            s->log.push_back(Unescape(value));
        } else if (name == "levels" && value.size() == 1024) {
            levels = true;
            for (size_t i = 0; i < 512; ++i) {
                const int hi = HexValue(value[2 * i]), lo = HexValue(value[2 * i + 1]);
                // A bad digit ends decoding midway, so on false *s may be partly filled.
                if (hi < 0 || lo < 0) return false;
                s->levels[i] = static_cast<uint8_t>(hi * 16 + lo);
            }
        }
    }
    return levels;
}

std::string StatusAsJson(const dxBridgeStatus& s) {
    std::ostringstream out;
    char universe[8], rate[32];
    // Goes out as a string, since JSON numbers have neither hex digits nor leading zeros.
    std::snprintf(universe, sizeof(universe), "%02X", s.universe & 0xFF);
    std::snprintf(rate, sizeof(rate), "%.1f", s.packetsPerSecond);
    out << "{\"version\": " << s.version << ", \"pid\": " << s.pid
        << ", \"connected\": " << (s.connected ? "true" : "false")
        << ", \"universe\": " << JsonString(universe) << ", \"packets_per_second\": " << rate
        << ", \"destination\": " << JsonString(s.destination) << ", \"nodes\": [";
    for (size_t i = 0; i < s.nodes.size(); ++i) out << (i ? ", " : "") << JsonString(s.nodes[i]);
    out << "], \"log\": [";
    for (size_t i = 0; i < s.log.size(); ++i) out << (i ? ", " : "") << JsonString(s.log[i]);
    out << "], \"levels\": [";
    // uint8_t would stream as a character; the cast makes 0xFF print as 255.
    for (size_t i = 0; i < 512; ++i) out << (i ? ", " : "") << static_cast<int>(s.levels[i]);
    out << "]}";
    return out.str();
}

std::string ClientHello() {
    return std::string(kHello) + " " + std::to_string(dxBridgeStatus::kVersion);
}

int HelloVersion(const std::string& hello) {
    const std::string prefix = std::string(kHello) + " ";
    // A text shorter than the prefix simply compares unequal. A prefix with no number after it
    // also gives 0, through atoi.
    if (hello.compare(0, prefix.size(), prefix) != 0) return 0;
    return std::atoi(hello.c_str() + prefix.size());
}
