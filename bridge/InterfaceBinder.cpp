/*
 * Decides which attached USB interface each config section opens. Pick lists what is present, runs
 * Assign over the sections and what each has open, logs the leftovers and records its choice in
 * m_held, which later calls respect until Release clears it. Assign works on its arguments alone,
 * so the state shared between threads is m_held and m_toldUnmatched, both touched under m_mutex.
 * The text MatchFor gives can be read back by Parse.
 */
#include "bridge/InterfaceBinder.h"

#include <algorithm>

bool dxInterfaceMatch::Parse(const std::string& text, dxInterfaceMatch* match) {
    if (text == "any") {
        *match = dxInterfaceMatch();
        return true;
    }
    // Splits at the first colon only, so a value may hold colons itself: "port:1-1.2" gives the
    // kind "port" and the value "1-1.2". An empty value is refused, and *match stays as it was on
    // failure.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    const std::string kind = text.substr(0, colon);
    dxInterfaceMatch m;
    m.value = text.substr(colon + 1);
    if (kind == "serial") {
        m.by = By::Serial;
    } else if (kind == "port") {
        m.by = By::Port;
    } else {
        return false;
    }
    *match = m;
    return true;
}

std::string dxInterfaceMatch::Text() const {
    switch (by) {
        case By::Serial:
            return "serial:" + value;
        case By::Port:
            return "port:" + value;
        case By::Any:
            break;
    }
    return "any";
}

bool dxInterfaceMatch::Matches(const dxPresentInterface& present) const {
    switch (by) {
        case By::Serial:
            return !present.serial.empty() && SameSerial(present.serial, value);
        case By::Port:
            return !present.portPath.empty() && present.portPath == value;
        case By::Any:
            break;
    }
    // False for `any` too: were it true, Assign would count every present interface as named and
    // no `any` section could get one.
    return false;
}

bool dxInterfaceMatch::SameAs(const dxInterfaceMatch& other) const {
    // Two `any` sections are not the same, since each can take a different interface.
    if (by != other.by || by == By::Any) return false;
    return by == By::Serial ? SameSerial(value, other.value) : value == other.value;
}

std::string MatchFor(const dxPresentInterface& present) {
    if (!present.serial.empty()) return "serial:" + present.serial;
    if (!present.portPath.empty()) return "port:" + present.portPath;
    return "any";
}

dxInterfaceBinder::dxInterfaceBinder(std::vector<dxInterfaceMatch> sections, ListFunction list,
                                     LogFunction log)
    : m_sections(std::move(sections)),
      m_list(std::move(list)),
      m_log(std::move(log)),
      m_held(m_sections.size()) {}

std::vector<int> dxInterfaceBinder::Assign(const std::vector<dxInterfaceMatch>& sections,
                                           const std::vector<dxPresentInterface>& present,
                                           const std::vector<dxDevicePath>& held) {
    std::vector<int> assigned(sections.size(), -1);
    std::vector<bool> taken(present.size(), false);
    auto take = [&](size_t section, size_t k) {
        assigned[section] = static_cast<int>(k);
        taken[k] = true;
    };
    // What a section has open stays its own.
    for (size_t s = 0; s < sections.size(); ++s) {
        // A held path that is no longer present takes nothing, so its section goes on to the
        // passes below.
        if (s >= held.size() || held[s].empty()) continue;
        for (size_t k = 0; k < present.size(); ++k) {
            if (!taken[k] && present[k].path == held[s]) take(s, k);
        }
    }
    // Then serial numbers and port paths.
    for (size_t s = 0; s < sections.size(); ++s) {
        if (assigned[s] >= 0 || sections[s].by == dxInterfaceMatch::By::Any) continue;
        for (size_t k = 0; k < present.size() && assigned[s] < 0; ++k) {
            if (!taken[k] && sections[s].Matches(present[k])) take(s, k);
        }
    }
    // `any` never takes what a serial or port match names, even while that
    // section has not opened it yet.
    std::vector<bool> named(present.size(), false);
    for (size_t k = 0; k < present.size(); ++k) {
        named[k] = std::any_of(sections.begin(), sections.end(),
                               [&](const dxInterfaceMatch& m) { return m.Matches(present[k]); });
    }
    // With sections any, serial:A1 and the interfaces A1, B2 present, A1 is named, so the `any`
    // section gets index 1 although A1 comes first.
    for (size_t s = 0; s < sections.size(); ++s) {
        if (assigned[s] >= 0 || sections[s].by != dxInterfaceMatch::By::Any) continue;
        for (size_t k = 0; k < present.size() && assigned[s] < 0; ++k) {
            if (!taken[k] && !named[k]) take(s, k);
        }
    }
    return assigned;
}

bool dxInterfaceBinder::Pick(size_t section, dxDevicePath* path) {
    // Listed before the lock is taken, so a slow listing does not hold up other sections; m_list
    // may therefore run on several threads at once.
    const std::vector<dxPresentInterface> present = m_list();
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<int> assigned = Assign(m_sections, present, m_held);
    LogUnmatched(present, assigned);
    if (section >= assigned.size() || assigned[section] < 0) return false;
    *path = present[static_cast<size_t>(assigned[section])].path;
    // Recorded under the same lock as Assign, so the next Pick from another engine already sees
    // this interface as held.
    m_held[section] = *path;
    return true;
}

void dxInterfaceBinder::Release(size_t section) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (section < m_held.size()) m_held[section].clear();
}

// Told once per interface for the whole run.
void dxInterfaceBinder::LogUnmatched(const std::vector<dxPresentInterface>& present,
                                     const std::vector<int>& assigned) {
    for (size_t k = 0; k < present.size(); ++k) {
        if (std::find(assigned.begin(), assigned.end(), static_cast<int>(k)) != assigned.end()) {
            continue;
        }
        const std::string match = MatchFor(present[k]);
        // With neither a serial number nor a port path the match is just "any", which would lump
        // such interfaces together, so the device path is the key.
        const std::string key = match == "any" ? present[k].path : match;
        // m_log runs while Pick holds m_mutex, so it must not call Pick or Release.
        if (!m_toldUnmatched.insert(key).second || !m_log) continue;
        m_log("interface " + (match == "any" ? present[k].path : match) +
              " matches no [interface] section; left alone");
    }
}
