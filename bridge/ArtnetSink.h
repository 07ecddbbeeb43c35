#pragma once

#include "artnet/ArtnetSocket.h"
#include "bridge/DmxSink.h"
#include "net/Destination.h"

// Sends each frame as one full ArtDmx packet to the destination's address.
// While the destination has no address (a host name not resolved yet, or an
// empty text) nothing is sent.
class dxArtnetSink : public dxDmxSink {
  public:
    dxArtnetSink(dxArtnetSocket& socket, const dxDestination& destination)
        : m_socket(socket), m_destination(destination) {}

    dxSendResult SendFrame(uint16_t portAddress, const DmxFrame& frame) override;

  private:
    dxArtnetSocket& m_socket;
    const dxDestination& m_destination;
};
