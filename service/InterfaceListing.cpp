/*
 * Turns a list of interfaces found elsewhere into three forms: a block of text per interface, a
 * JSON array, and config sections ready to paste. The functions keep no state and work from the
 * same entries. Text, JSON and sections take their match value from MatchFor, so an interface is
 * described by the same match in each.
 */
#include "service/InterfaceListing.h"

#include <cstdio>

#include "bridge/InterfaceBinder.h"
#include "dmx/PortAddress.h"
#include "net/SafeText.h"
#include "views/log/StateLog.h"
#include "views/status/JsonText.h"

namespace {

// Zero means the version could not be asked. It becomes an empty string so that each caller words
// the absence itself: a phrase in the text, null in the JSON.
std::string Firmware(int32_t bcd) {
    return bcd == 0 ? std::string() : dxStateLog::FormatVersion(bcd);
}

std::string OrNone(const std::string& text, const char* none) {
    return text.empty() ? none : EscapeControlCharacters(text);
}

}  // namespace

std::string ListedInterfacesText(const std::vector<dxListedInterface>& listed) {
    if (listed.empty()) return "no interface present\n";
    std::string out;
    for (size_t i = 0; i < listed.size(); ++i) {
        const dxListedInterface& l = listed[i];
        out += "interface " + std::to_string(i + 1) + " at " + l.present.path + "\n";
        out += "  serial number: " + OrNone(l.present.serial, "(none)") + "\n";
        out += "  port path:     " + OrNone(l.present.portPath, "(unknown)") + "\n";
        out +=
            "  firmware:      " + OrNone(Firmware(l.firmwareVersion), "(not asked: in use)") + "\n";
        out += "  section:       " +
               (l.section.empty() ? std::string("(none claims it)")
                                  : "[interface " + EscapeControlCharacters(l.section) + "]") +
               "\n";
        out += "  match=" + EscapeControlCharacters(MatchFor(l.present)) + "\n";
    }
    return out;
}

// Numbers universes by the sections written, not by place in the list: with three interfaces of
// which the second is claimed, the first gets 1 and the third gets 2.
std::string SectionsToPaste(const std::vector<dxListedInterface>& listed) {
    std::string out;
    int universe = 0;
    for (const dxListedInterface& l : listed) {
        if (!l.section.empty()) continue;
        ++universe;
        // A name from what the section matches by: its serial number, or
        // its port path.
        const std::string name = !l.present.serial.empty() ? l.present.serial
                                 : !l.present.portPath.empty()
                                     ? "port-" + l.present.portPath
                                     : "interface-" + std::to_string(universe);
        out += "\n[interface " + EscapeControlCharacters(name) +
               "]\nmatch=" + EscapeControlCharacters(MatchFor(l.present)) +
               "\nuniverse=" + PortAddressText(0, static_cast<UniverseCode>(universe)) + "\n";
    }
    // Nothing was written, because the list is empty or every interface is claimed; returning here
    // keeps the heading from standing over no sections.
    if (out.empty()) return out;
    return "\n# A section for each interface that no section claims, to paste into the "
           "config\n# (choose the names and universes):" +
           out;
}

std::string ListedInterfacesJson(const std::vector<dxListedInterface>& listed) {
    std::string out = "[";
    for (size_t i = 0; i < listed.size(); ++i) {
        const dxListedInterface& l = listed[i];
        const std::string firmware = Firmware(l.firmwareVersion);
        // An empty field becomes a bare null, so a reader can tell a missing value from text. The
        // separator is made a std::string first because two character literals cannot be joined
        // with +.
        out +=
            std::string(i ? ", " : "") + "{\"path\": " + Json(l.present.path) +
            ", \"serial\": " + (l.present.serial.empty() ? "null" : Json(l.present.serial)) +
            ", \"port_path\": " + (l.present.portPath.empty() ? "null" : Json(l.present.portPath)) +
            ", \"firmware\": " + (firmware.empty() ? "null" : Json(firmware)) +
            ", \"section\": " + (l.section.empty() ? "null" : Json(l.section)) +
            ", \"match\": " + Json(MatchFor(l.present)) + "}";
    }
    return out + "]\n";
}
