/*
 * Takes the USB link and the two DMX frames through one tick. The link's connected flag and
 * remaining delay pick the path, and a tick that connects exchanges nothing yet. All that lasts
 * between ticks is in the caller's link and input port, so ticks must not overlap on the same
 * pair.
 */
#include "app/BridgeCycle.h"

#include <cstring>

#include "artnet/ArtnetSocket.h"

namespace {

void TryToConnect(dxBridgeLink& link) {
    if (link.m_device.Connect(bridge::kVendorId, bridge::kProductId, 0)) {
        // The interface wants its start request once more after identification.
        link.m_device.VendorRequest(1, 0, 1000);
        link.m_connected = 1;
    } else {
        // With 25 ms ticks, 5000 counts down to 25 in 199 ticks and the 200th tries again.
        link.m_reconnectDelay = bridge::kRetryDelayMs;
    }
}

void ExchangeAndSend(dxBridgeLink& link, DmxPort& dmxIn, const DmxPort& dmxOut,
                     const wxString& sendAddress, dxArtnetSocket* artnet) {
    // Slots that a short reply does not deliver keep the previous frame's values.
    DmxFrame reply;
    std::memcpy(reply, dmxIn.data, sizeof(reply));

    const int n = link.m_device.ExchangeDmx(dmxOut.data, sizeof(dmxOut.data), reply);
    // The zero delay lets the next tick connect at once; only a failed attempt starts the long
    // wait.
    if (n < -1) {
        link.m_device.Close();
        link.m_connected = 0;
        link.m_reconnectDelay = 0;
        return;
    }
    if (n == -1) return;  // a reply to another command: skip the tick, stay up

    if (std::memcmp(reply, dmxIn.data, sizeof(reply)) != 0) {
        std::memcpy(dmxIn.data, reply, sizeof(reply));
        dmxIn.refresh = bridge::kRefreshOnChange;
    }
    if (dmxIn.refresh >= bridge::kSendThreshold && dmxIn.universe != 0 && artnet != nullptr) {
        artnet->SendArtDmx(static_cast<unsigned char>(dmxIn.universe & 0xFF), dmxIn.data,
                           sendAddress, sizeof(dmxIn.data), 0);
    }
    // The count runs even when universe 0 or a null socket holds the packet back. At 0 nothing is
    // sent and 40 is loaded, so the next tick sends.
    if (dmxIn.refresh != 0) {
        --dmxIn.refresh;
    } else {
        dmxIn.refresh = bridge::kRefreshReload;
    }
}

}  // namespace

void RunBridgeCycle(dxBridgeLink& link, DmxPort& dmxIn, const DmxPort& dmxOut,
                    const wxString& sendAddress, dxArtnetSocket* artnet) {
    if (link.m_connected) {
        ExchangeAndSend(link, dmxIn, dmxOut, sendAddress, artnet);
    } else if (link.m_reconnectDelay > bridge::kTickMs) {
        link.m_reconnectDelay -= bridge::kTickMs;
    } else {
        TryToConnect(link);
    }
}
