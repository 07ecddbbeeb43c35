/*
 * Compares the number of other sockets on each backup port with what was last told, and returns a
 * line when a neighbour appears or leaves. The count comes from a function given at construction,
 * and the memory of what was told is kept per port between calls to Check.
 */
#include "service/PortNeighbourWatch.h"

namespace {

const uint16_t kArtnetPort = 6454;
const uint16_t kSacnPort = 5568;

std::string Shared(uint16_t port) {
    if (port == kArtnetPort) {
        return "warning: another program on this machine listens on UDP port 6454 (Art-Net) "
               "too: the system gives Art-Net sent to this machine's address to only one of "
               "them, so this backup may not hear a primary that sends to the nodes or to this "
               "address, and may take over beside it (broadcast reaches both); stop the other "
               "program, or run the backup on a machine of its own";
    }
    return "warning: another program on this machine listens on UDP port 5568 (sACN) too: the "
           "system gives sACN sent to this machine's address to only one of them, so this "
           "backup may not hear a primary that sends it unicast, and may take over beside it "
           "(multicast reaches both); stop the other program, or have the primary send "
           "multicast";
}

std::string Alone(uint16_t port) {
    return "the other program on UDP port " + std::to_string(port) +
           " has gone: this backup hears its primary there alone";
}

}  // namespace

dxPortNeighbourWatch::dxPortNeighbourWatch(CountFunction count) : m_count(std::move(count)) {}

std::vector<std::string> dxPortNeighbourWatch::Check(bool artnet, bool sacn) {
    std::vector<std::string> lines;
    CheckPort(kArtnetPort, artnet, &lines);
    CheckPort(kSacnPort, sacn, &lines);
    return lines;
}

void dxPortNeighbourWatch::CheckPort(uint16_t port, bool listening,
                                     std::vector<std::string>* lines) {
    // A port seen for the first time starts as false, and the reference lets the assignments below
    // update the map.
    bool& told = m_told[port];
    if (!listening) {
        told = false;  // told again if it listens again
        return;
    }
    const int others = m_count(port);
    // An unknown count leaves the memory untouched, so a failed query neither announces a
    // departure nor causes a repeated warning. Counts of 1, -1, 2, 0 give one warning at the first
    // and one departure line at the last.
    if (others < 0) return;
    if (others > 0 && !told) lines->push_back(Shared(port));
    if (others == 0 && told) lines->push_back(Alone(port));
    told = others > 0;
}
