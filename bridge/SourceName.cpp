/*
 * Builds the bridge's network name from the host's, with a plain one when that is empty.
 */
#include "bridge/SourceName.h"

#include "net/SocketSystem.h"
#ifndef _WIN32
#include <unistd.h>
#endif

std::string HostName() {
    char host[256] = {};
    StartSocketSystem();  // Winsock's gethostname needs it
    // The last byte stays zero, so a cut name still ends.
    if (gethostname(host, sizeof(host) - 1) != 0) return std::string();
    return host;
}

std::string BridgeSourceName() {
    const std::string host = HostName();
    return host.empty() ? "Veldrin Interface" : "Veldrin Interface on " + host;
}
