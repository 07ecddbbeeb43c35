/*
 * Decides whether a request's Host header may be answered: it splits off the port, brings the name
 * to one form and compares it with a list. The parser at the end makes such a list; it checks the
 * names but keeps their spelling, so both sides are normalised at each comparison. Nothing is
 * stored between calls.
 */
#include "views/web/HostCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "net/Ipv4Text.h"

namespace {

// A name as compared: lower case, without the root's dot ("bridge.local."
// is bridge.local).
std::string Normal(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.size() > 1 && text.back() == '.') text.pop_back();
    return text;
}

bool IsHostName(const std::string& text) {
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.front() == '-') {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

// The host part of a Host header: without its port, an IPv6 address
// without its brackets marked by `ipv6`.
bool SplitHost(const std::string& host, std::string* name, bool* ipv6) {
    *ipv6 = false;
    std::string rest;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        *name = host.substr(1, close - 1);
        *ipv6 = true;
        rest = host.substr(close + 1);
    } else {
        // A bare IPv6 address fails through this split: "::1" gives an empty name and the rest
        // "::1", which is no port.
        const size_t colon = host.find(':');
        *name = host.substr(0, colon);
        rest = colon == std::string::npos ? "" : host.substr(colon);
    }
    if (rest.empty()) return true;
    // A port is a colon and one to five digits: ":8080" passes, ":" alone does not. Its value is
    // not looked at.
    return rest.size() > 1 && rest.size() <= 6 && rest[0] == ':' &&
           rest.find_first_not_of("0123456789", 1) == std::string::npos;
}

}  // namespace

bool HostNamesThisBridge(const std::string& host, const std::vector<std::string>& names) {
    std::string name;
    bool ipv6 = false;
    if (!SplitHost(host, &name, &ipv6)) return false;
    if (ipv6)
        return !name.empty() &&
               name.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
    name = Normal(name);
    uint32_t address = 0;
    // Any IPv4 address will do, since rebinding needs a name to point; the parsed value goes
    // unused.
    if (ParseDottedQuad(name, &address) || name == "localhost") return true;
    for (const std::string& n : names) {
        if (Normal(n) == name) return true;
    }
    return false;
}

bool ParseHostNames(const std::string& text, std::vector<std::string>* names) {
    std::vector<std::string> parsed;
    size_t at = 0;
    // With <= the empty piece after a last comma is seen too: "a," gives "a", then "" at 2, and
    // the whole list is refused. `names` is then left as it was.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        std::string name =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!IsHostName(name)) return false;
        parsed.push_back(name);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    *names = parsed;
    return true;
}
