#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Tells when another program on this machine listens on a port that this
// bridge's backup hears its primary on (Art-Net's 6454, sACN's 5568), and
// when it has gone. The system gives a datagram sent to this machine's
// address to only one of the programs sharing a port, so a primary that
// sends to the nodes, or sACN unicast, may reach the other program instead,
// and the backup takes over beside a primary that runs. Broadcast and
// multicast reach both.
class dxPortNeighbourWatch {
  public:
    // How many sockets of other programs are bound to a port; -1: unknown.
    typedef std::function<int(uint16_t port)> CountFunction;

    explicit dxPortNeighbourWatch(CountFunction count);

    // Which ports the bridge's backups listen on now; the lines to log,
    // each once a change.
    std::vector<std::string> Check(bool artnet, bool sacn);

  private:
    void CheckPort(uint16_t port, bool listening, std::vector<std::string>* lines);

    CountFunction m_count;
    std::map<uint16_t, bool> m_told;  // a port whose neighbour was told
};
