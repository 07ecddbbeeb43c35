#include "bridge/SourceName.h"

#include "net/SocketSystem.h"
#ifndef _WIN32
#include <unistd.h>
#endif

std::string BridgeSourceName() {
    char host[256] = {};
    StartSocketSystem();  // Winsock's gethostname needs it
    if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0') return "Veldrin Interface";
    return std::string("Veldrin Interface on ") + host;
}
