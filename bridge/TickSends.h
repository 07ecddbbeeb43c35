#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// What the data of one or more engines' ticks went out as, for the bridge's
// synchronization: sACN data to multicast groups or to unicast addresses,
// and the addresses ArtDmx went to. A sync packet follows where data went.
struct dxTickSends {
    bool sacnMulticast = false;
    std::vector<uint32_t> sacnUnicast;
    std::vector<uint32_t> artdmxTo;

    bool Any() const { return sacnMulticast || !sacnUnicast.empty() || !artdmxTo.empty(); }
    // Adds another's, each address once.
    void Add(const dxTickSends& other) {
        sacnMulticast = sacnMulticast || other.sacnMulticast;
        AddEach(&sacnUnicast, other.sacnUnicast);
        AddEach(&artdmxTo, other.artdmxTo);
    }

  private:
    static void AddEach(std::vector<uint32_t>* to, const std::vector<uint32_t>& from) {
        for (uint32_t a : from) {
            if (std::find(to->begin(), to->end(), a) == to->end()) to->push_back(a);
        }
    }
};
