#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usb/InterfaceList.h"

// What `veldrin-bridge --list-interfaces` tells of each interface present,
// for an admin writing the config's [interface] sections.
struct dxListedInterface {
    dxPresentInterface present;
    int32_t firmwareVersion = 0;  // BCD; 0 when it could not be asked (in use)
    std::string section;          // the section that claims it; empty: none
};

// One block per interface: serial number, port path, firmware, section, and
// the match= line that finds it.
std::string ListedInterfacesText(const std::vector<dxListedInterface>& listed);
// The same as a JSON array.
std::string ListedInterfacesJson(const std::vector<dxListedInterface>& listed);
// For the interfaces no section claims, the [interface] sections to paste
// into the config, each with its match= line and a universe of its own;
// empty when every one is claimed.
std::string SectionsToPaste(const std::vector<dxListedInterface>& listed);
