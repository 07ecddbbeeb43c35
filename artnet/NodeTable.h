#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A node that wants our Port-Address, as the last reply from it described it.
struct dxKnownNode {
    uint32_t address = 0;   // host byte order
    std::string shortName;  // printable ASCII only, at most 17 characters
    std::chrono::steady_clock::time_point lastSeen;
};

// The nodes we send to, kept in address order so that a lookup costs
// log(n) and a flood of replies costs no more than the table's size allows.
// The table is bounded: past kCapacity a new node is turned away, so that
// forged replies can never make us send to more than that many addresses.
class dxNodeTable {
  public:
    typedef std::chrono::steady_clock Clock;

    // Art-Net 4 lets a controller broadcast once more than 40 nodes share a
    // universe; a rig with more than 64 on one universe is beyond anything
    // this bridge is for.
    static constexpr size_t kCapacity = 64;

    enum class Heard {
        New,        // added
        Known,      // already there; its name and time refreshed
        TurnedAway  // the table is full
    };

    Heard Hear(uint32_t address, const std::string& shortName, Clock::time_point now);
    // Takes out the nodes not heard from for longer than `silence`, in
    // address order, and returns them.
    std::vector<dxKnownNode> ForgetSilent(Clock::time_point now, Clock::duration silence);
    std::vector<dxKnownNode> TakeAll();

    const std::vector<dxKnownNode>& Nodes() const { return m_nodes; }

  private:
    std::vector<dxKnownNode> m_nodes;
};
