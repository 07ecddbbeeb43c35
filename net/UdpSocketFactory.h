#pragma once

#include <memory>

#include "net/UdpSocket.h"

// Where every UDP socket above the network floor comes from: the system's
// by default; in tests, scripted ones that a test watches. Whoever opens a
// socket is handed the factory instead of calling the system itself.
class dxUdpSocketFactory {
  public:
    virtual ~dxUdpSocketFactory() = default;
    // A socket made with `options`. One that could not be had is still
    // returned, and says so (IsOpen, Error); it may be tried again (Open).
    virtual std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions& options) = 0;

    // The system's sockets (dxSystemUdpSocket).
    static dxUdpSocketFactory& System();
};
