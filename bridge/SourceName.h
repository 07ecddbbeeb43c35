#pragma once

#include <string>

// What this bridge calls itself on the network, in Art-Net's long name and
// as sACN's source name: "Veldrin Interface on <host name>", or
// "Veldrin Interface" where the host has no name to give.
std::string BridgeSourceName();
// This machine's name; empty where it has none.
std::string HostName();
