/*
 * Turns the text of a config file into bridge settings, line by line. ReadBridgeConfig converts
 * and splits the file and gives each Key=value pair to a ConfigLine, which handles three keys
 * itself and passes the others to ApplySacnSetting. Settings are changed in place: a missing key
 * keeps what the caller put there, and a later valid line overrides an earlier one. A bad line
 * costs a warning, not the whole read.
 */
#include "headless/service/BridgeConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "headless/log/EngineText.h"
#include "settings/SettingsFile.h"
#include "settings/UniverseTextUtf8.h"

namespace {

// Removing '\r' lets files with CRLF line ends work, since getline splits at '\n' alone.
std::string Trim(const std::string& s) {
    const char* space = " \t\r";
    const size_t begin = s.find_first_not_of(space);
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

// The words match in lower case only, so "Yes" is refused. On false, *value is left as it was.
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
    ConfigLine(const std::string& where, std::vector<std::string>* warnings)
        : m_where(where), m_warnings(warnings) {}

    void Apply(const std::string& key, const std::string& value, dxBridgeSettings* settings) {
        if (key == "SendAddress") {
            ApplyAddress(value, settings);
        } else if (key == "SendUniverse") {
            ApplyUniverse(value, settings);
        } else if (key == "verbose") {
            if (!ParseYesNo(value, &settings->verbose)) {
                // Unlike the other keys, a bad value here does not keep the earlier one: it turns
                // verbose off even if a line above turned it on.
                settings->verbose = false;
                Warn("verbose=" + value + " is not yes or no; using no");
            }
        } else {
            bool known = false;
            std::string error;
            // The copy makes sure that a refused line changes nothing, however far
            // ApplySacnSetting got.
            const dxBridgeSettings before = *settings;
            if (!ApplySacnSetting(key, value, settings, &known, &error)) {
                *settings = before;
                Warn(error + "; the line is ignored");
            } else if (!known) {
                Warn("unknown key " + key + "; the line is ignored");
            }
        }
    }

    void Warn(const std::string& text) { m_warnings->push_back(m_where + ": " + text); }

  private:
    void ApplyAddress(const std::string& value, dxBridgeSettings* settings) {
        if (value.empty()) {
            Warn("SendAddress is empty; keeping " + settings->address);
            return;
        }
        settings->address = value;
        // With sACN alone, OutputChoiceFor unicasts to the address only when this flag is set; a
        // default address leaves sACN on multicast.
        settings->addressGiven = true;
    }

    void ApplyUniverse(const std::string& value, dxBridgeSettings* settings) {
        const int code = ParseUniverseUtf8(value);
        if (code == 0) {
            Warn("SendUniverse=" + value + " gives no universe; keeping " +
                 UniverseText(settings->universe));
            return;
        }
        settings->universe = static_cast<UniverseCode>(code);
        // The value was understood and is already applied; the warning tells which universe it was
        // read as.
        if (!IsPlainUniverseText(value)) {
            Warn("SendUniverse=" + value + " is not one or two hexadecimal digits; using " +
                 UniverseText(settings->universe));
        }
    }

    std::string m_where;
    std::vector<std::string>* m_warnings;
};

}  // namespace

namespace {

bool ParseNumber(const std::string& text, long min, long max, long* number) {
    // Nine digits at most fit a 32-bit long, so stol cannot throw for range. With the digit check,
    // signs and spaces are refused too.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    *number = std::stol(text);
    // *number is written even when it is out of range; callers use it only after true.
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

// An unknown key is no error here: the result is true with *known false, and the caller decides
// what to say. False means a known key with a bad value, described in *error. ReadRunSettings also
// calls this for command-line options, after the config file, so those win.
bool ApplySacnSetting(const std::string& key, const std::string& value, dxBridgeSettings* settings,
                      bool* known, std::string* error) {
    *known = true;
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
        // The range was checked on the long, before narrowing: 70000 is refused rather than
        // wrapping to 4464.
        settings->sacnUniverse = static_cast<uint16_t>(number);
    } else if (key == "priority") {
        if (!ParseNumber(value, 0, e131::kMaxPriority, &number)) {
            *error = "priority is 0 to 200, not '" + value + "'";
            return false;
        }
        settings->priority = static_cast<uint8_t>(number);
    } else if (key == "multicast-interface") {
        // Writes straight into the settings, which is fine because ParseAddress stores nothing
        // unless the whole address is valid.
        if (!ParseAddress(value, &settings->multicastInterface)) {
            *error = "multicast-interface is an IPv4 address, not '" + value + "'";
            return false;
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

// The names are the same words that ApplySacnSetting accepts for "protocol", so the two must
// change together.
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

// False means the file could not be opened; settings and warnings are then untouched.
bool ReadBridgeConfig(const std::string& path, dxBridgeSettings* settings,
                      std::vector<std::string>* warnings, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The whole file is converted before it is split, so the code below deals with UTF-8 only.
    std::istringstream lines(settings_file::ToUtf8(bytes.str()));
    std::string line;
    // Blank and comment lines are counted too, so the number in a warning matches the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string trimmed = Trim(line);
        // '#' and ';' start a comment only at the head of a line; after a value they are part of
        // it.
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
        ConfigLine config(path + ":" + std::to_string(number), warnings);
        const size_t equals = trimmed.find('=');
        // The first '=' separates, so a value may contain more of them. A line starting with '['
        // is refused even if it has one.
        if (equals == std::string::npos || trimmed[0] == '[') {
            config.Warn("not a Key=value line; ignored");
            continue;
        }
        // The value is trimmed before it is unescaped, so spaces that an escape produces are kept.
        config.Apply(Trim(trimmed.substr(0, equals)),
                     settings_file::UnescapeValue(Trim(trimmed.substr(equals + 1))), settings);
    }
    return true;
}
