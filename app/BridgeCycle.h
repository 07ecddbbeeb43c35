#pragma once

#include <cstdint>

#include <wx/string.h>

#include "app/DmxPort.h"
#include "usb/UsbDevice.h"

class dxArtnetSocket;

// The link to the interface as the bridge keeps it: whether it is connected,
// how long until the next connection attempt, and the device itself.
struct dxBridgeLink {
    int32_t m_connected = 0;
    int32_t m_reconnectDelay = 0;  // milliseconds
    dxUsbDevice m_device;
};

namespace bridge {

const int kTickMs = 25;
const int kRetryDelayMs = 5000;
const uint32_t kRefreshOnChange = 43;
const uint32_t kSendThreshold = 40;
const uint32_t kRefreshReload = 40;
const unsigned short kVendorId = 0x1781;
const unsigned short kProductId = 0x0B42;

}  // namespace bridge

// One tick of the bridge. Not connected: count the reconnect delay down and,
// when it has run out, try to connect. Connected: exchange one DMX frame,
// note a change, send an ArtDmx packet while the countdown is 40 or more (a
// burst of four on a change, then one every 41 ticks), and count down. A failed
// exchange closes the device and the next tick reconnects. `artnet` may be null
// while the dialog is still being built; no packet is sent then.
void RunBridgeCycle(dxBridgeLink& link, DmxPort& dmxIn, const DmxPort& dmxOut,
                    const wxString& sendAddress, dxArtnetSocket* artnet);
