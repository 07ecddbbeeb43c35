#pragma once

// Window, event and socket ids shared by the dialog and the Art-Net endpoint.
enum {
    ID_ARTNET_SOCKET = 6000,
    ID_ENGINE = 6001,  // the bridge engine's state changed
    ID_ARTNET = 6002,
    ID_ADDRESS = 6003,
    ID_UNIVERSE = 6004,
    ID_STATUS = 6005,
};
