#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The UDP datagrams of a capture file in the classic pcap format (tshark
// -F pcap), on Ethernet: when each came (seconds, the capture's clock),
// from and to which address and port, and its payload.
struct CapturedDatagram {
    double at;
    uint32_t source, destination;  // host byte order
    uint16_t sourcePort, destinationPort;
    std::vector<uint8_t> payload;
};
std::vector<CapturedDatagram> ReadPcapUdp(const std::string& path);
