#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "usb/InterfaceList.h"

// How a section of the config finds its interface: by the USB serial number,
// by the USB port path (for interfaces without a serial number), or the
// first interface that no other section claims.
struct dxInterfaceMatch {
    enum class By { Any, Serial, Port };
    By by = By::Any;
    std::string value;

    // "serial:A1B2", "port:1-1.2" or "any"; false for anything else.
    static bool Parse(const std::string& text, dxInterfaceMatch* match);
    std::string Text() const;
    // Serial and port matches; `any` matches nothing by itself.
    bool Matches(const dxPresentInterface& present) const;
    // Whether the two can only ever match the same interface.
    bool SameAs(const dxInterfaceMatch& other) const;
};

// The form of `match=` that finds this interface again: its serial number
// when it has one (it holds across ports), else its port path.
std::string MatchFor(const dxPresentInterface& present);

// Which present interface each section of the config gets, for several
// interfaces in one bridge, and which interfaces no section wants.
//
// A section keeps the interface it has open. Serial and port matches come
// next; then each `any` section, in order, takes the first interface that no
// other section holds or matches. So a binding holds across unplug and
// replug, another plug order and a restart; an interface that nobody
// matches is never opened. Thread-safe: each engine asks from its own
// thread when it connects.
class dxInterfaceBinder {
  public:
    typedef std::function<std::vector<dxPresentInterface>()> ListFunction;
    typedef std::function<void(const std::string& line)> LogFunction;

    dxInterfaceBinder(std::vector<dxInterfaceMatch> sections, ListFunction list,
                      LogFunction log = nullptr);

    // The interface section `section` is to open now; false when there is
    // none for it. Taken until Release.
    bool Pick(size_t section, dxDevicePath* path);
    void Release(size_t section);

    // The pure rule: for each section the index into `present` of its
    // interface, or -1. `held` gives what each section has open (empty: none).
    static std::vector<int> Assign(const std::vector<dxInterfaceMatch>& sections,
                                   const std::vector<dxPresentInterface>& present,
                                   const std::vector<dxDevicePath>& held);

  private:
    void LogUnmatched(const std::vector<dxPresentInterface>& present,
                      const std::vector<int>& assigned);

    std::vector<dxInterfaceMatch> m_sections;
    ListFunction m_list;
    LogFunction m_log;
    std::mutex m_mutex;  // guards the two below
    std::vector<dxDevicePath> m_held;
    std::set<std::string> m_toldUnmatched;
};
