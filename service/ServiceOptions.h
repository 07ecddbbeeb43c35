#pragma once

#include <string>
#include <vector>

#include "dmx/DmxFrame.h"

// The headless bridge's command line.
struct dxServiceOptions {
    enum class Action { Run, Help, Version, BadArguments };

    Action action = Action::Run;
    std::string error;  // what was wrong, for BadArguments

    bool hasAddress = false;
    std::string address;  // --address: the destination for this run
    bool hasUniverse = false;
    UniverseCode universe = 0;  // --universe: 0x200 plus Sub-Net and Universe
    uint8_t net = 0;            // and the Net
    bool verbose = false;
    bool monitor = false;         // --monitor: the live view in the terminal
    bool status = false;          // --status: print the running bridge's state as JSON
    bool listInterfaces = false;  // --list-interfaces: the interfaces present
    bool json = false;            // --json: --list-interfaces as JSON
    bool checkConfig = false;     // --check-config [FILE]: check, say what it would do, end
    std::string statusSocket;     // --status-socket: where the running bridge publishes it
    bool hasConfig = false;
    std::string configPath;  // --config: the settings come from this file
    // The sACN options (--protocol, --sacn-universe, --priority,
    // --multicast-interface, --ttl), by their config-file keys, in order.
    std::vector<std::pair<std::string, std::string>> sacn;
};

// Reads the arguments after the program name. A universe is one or two
// hexadecimal digits; anything else about the arguments is a BadArguments.
dxServiceOptions ParseServiceOptions(const std::vector<std::string>& args);

// The text of --help (usage, options, what is read and saved).
std::string ServiceUsage(const std::string& program);
