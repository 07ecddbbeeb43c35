#pragma once

#include <string>
#include <vector>

#include "bridge/DmxPort.h"

// What a running bridge publishes about itself on its status socket, and
// what a monitor or `--status` reads there.
//
// On the wire, one message per record of a SOCK_SEQPACKET Unix socket:
// UTF-8 text, one "name value" pair a line, control characters escaped as
// \xNN:
//
//   veldrin-status 1           the format's version: always first
//   pid 1234                   the bridge's process
//   connected 1                1 while the interface is open and answering
//   universe 05                the Art-Net port address, two hex digits
//   packets-per-second 4       ArtDmx datagrams that left in the last second
//   destination 2.255.255.255  where the frames go, in words
//   node 10.0.0.7 (name)       one line per node sent to (the nodes choice)
//   log <line>                 the last log lines, oldest first
//   levels 00FF...             the 512 levels, two hex digits each
//
// A client says who it is first, "veldrin-monitor 1" as one record; a
// bridge that does not speak that version answers "error <why>" and closes.
struct dxBridgeStatus {
    static const int kVersion = 1;

    int version = kVersion;
    long pid = 0;
    bool connected = false;
    UniverseCode universe = 0;
    double packetsPerSecond = 0;
    std::string destination;
    std::vector<std::string> nodes;
    std::vector<std::string> log;
    DmxFrame levels = {};
};

std::string EncodeStatus(const dxBridgeStatus& status);
// False when the text is not a status message; `version` is read first, so
// a message of another version gives false with `status->version` set.
bool DecodeStatus(const std::string& text, dxBridgeStatus* status);
// The same as one JSON object, for scripts and monitoring systems.
std::string StatusAsJson(const dxBridgeStatus& status);

// The hello a client sends first.
std::string ClientHello();
// The version a hello names; 0 when it is not a hello.
int HelloVersion(const std::string& hello);
