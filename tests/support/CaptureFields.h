#pragma once

#include <string>
#include <vector>

// The fields of each packet of a capture file, as tshark's dissectors read
// them (E1.31 included, which tshark finds by its heuristics): one row a
// packet, one cell a field in the order asked, empty where the packet has
// none. `status` gets tshark's exit status.
std::vector<std::vector<std::string>> CaptureFields(const std::string& pcap,
                                                    const std::vector<std::string>& fields,
                                                    int* status = nullptr);
