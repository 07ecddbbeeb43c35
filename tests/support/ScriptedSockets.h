#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/UdpSocketFactory.h"

// Sockets handed out by a test: what each was made with, and what went out
// through it. A multicast sender can be made to fail, as a port in use
// would, and its sends to be refused, as the system refuses them.
class ScriptedSockets : public dxUdpSocketFactory {
  public:
    struct Sent {
        uint32_t address;
        uint16_t port;
        std::vector<uint8_t> bytes;
    };

    std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions& options) override;

    bool failMulticastSender = false;
    int refuseSacn = 0;  // the error a multicast sender's sends get
    std::string failure = "Address already in use";
    std::vector<dxUdpOptions> opened;
    std::vector<Sent> sent;
    std::vector<uint32_t> joined;
};
