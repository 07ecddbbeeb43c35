#pragma once

#include <string>
#include <vector>

#include "bridge/DmxPort.h"

// What one run of the headless bridge does, gathered from the defaults, then
// a config file or the dialog's stored settings, then the command line.
struct dxBridgeSettings {
    std::string address = "127.0.0.1";
    UniverseCode universe = 0x2FF;
    bool verbose = false;
};

// Reads a config file (--config): "Key=value" lines as in the settings file,
// comments starting with '#' or ';'. The keys are those of the settings file,
// SendAddress and SendUniverse, and the bridge's own options by their long
// names without the dashes (verbose). A later line for a key wins over an
// earlier one, so a line appended by hand takes effect.
//
// A value that does not parse is still read by the rule the settings file
// has always had ("ZZ" is universe 00), and adds a warning that names the
// file, the line, the value and what is used instead; so does an unknown key.
// False when the file cannot be read; `error` says why.
bool ReadBridgeConfig(const std::string& path, dxBridgeSettings* settings,
                      std::vector<std::string>* warnings, std::string* error);

// "05" for 0x205.
std::string UniverseText(UniverseCode universe);
