#pragma once

#include <memory>
#include <string>

#include "artnet/ArtnetSocket.h"
#include "bridge/ArtnetSink.h"
#include "net/Destination.h"

// Art-Net to one address or host name as one of an engine's outputs: it
// owns its socket, its destination (a host name is resolved in the
// background) and its sink.
class dxArtnetAddressOutput {
  public:
    // The socket, made on a chooser's thread; until it comes nothing is sent.
    void TakeSocket(std::unique_ptr<dxArtnetSocket> socket);
    // The address or host name; an empty text sends nowhere. A host name
    // already being looked up is not looked up again.
    void SetAddress(const std::string& text);

    // Where the cycle's frames go; null until the socket comes.
    dxDmxSink* Sink() { return m_sink.get(); }
    dxDestination::Snapshot Destination() const { return m_destination.Get(); }

  private:
    dxDestination m_destination;
    std::unique_ptr<dxArtnetSocket> m_socket;
    std::unique_ptr<dxArtnetSink> m_sink;
};
