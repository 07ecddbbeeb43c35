/*
 * Looks up the address for each frame, so a changed destination counts from the next one.
 */
#include "bridge/ArtnetSink.h"

dxSendResult dxArtnetSink::SendFrame(uint16_t portAddress, const DmxFrame& frame) {
    dxSendResult result;
    uint32_t address = 0;
    if (!m_destination.Address(&address)) return result;
    const int error = m_socket.SendArtDmx(portAddress, frame, address, sizeof(DmxFrame), 0);
    if (error == 0) {
        result.sent = 1;
    } else if (error > 0) {
        result.refused = 1;
        result.lastError = error;
    }
    // A negative error counts neither as sent nor as refused.
    return result;
}
