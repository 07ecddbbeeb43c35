#include "bridge/ArtnetSink.h"

void dxArtnetSink::SendFrame(uint8_t portAddress, const DmxFrame& frame) {
    uint32_t address = 0;
    if (!m_destination.Address(&address)) return;
    m_socket.SendArtDmx(portAddress, frame, address, sizeof(DmxFrame), 0);
}
