#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// olad, OLA's daemon, as a real Art-Net and E1.31 peer in a network
// namespace of the test's own: only its Art-Net and E1.31 plugins, on
// `address`, with its configuration in `folder`. Needs root and the ola
// package (its user olad).
class OladPeer {
  public:
    OladPeer(const std::string& ns, const std::string& address, const std::string& folder);
    ~OladPeer();

    static bool Possible();
    // Whether it started and both plugins' devices are up.
    bool Ok() const { return m_ok; }
    // Patches input port `port` of the plugin's device ("Art" or "E1.31") to
    // olad's universe `universe`; false when ola_patch fails.
    bool Patch(const std::string& plugin, int port, int universe);
    // Slot `slot` (from 0) of olad's universe, or -1 while it has none.
    int Level(int universe, int slot) const;
    // Waits up to `seconds` for that slot to hold `level`; the last seen.
    int WaitForLevel(int universe, int slot, int level, double seconds) const;
    std::string Log() const;

  private:
    std::string m_ns, m_folder, m_devices;
    std::unique_ptr<ChildProcess> m_olad;
    bool m_ok = false;
};
