/*
 * Loads a whole capture into memory and walks its records once, keeping the UDP datagrams over
 * IPv4 and passing over other frames. The capture's own headers are little-endian while the packet
 * fields inside are in network order, hence the two kinds of readers. A file with a different
 * header gives an empty list.
 */
#include "tests/support/PcapUdp.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The top byte is widened to unsigned before the shift, so that a value of 0x80 or more does not
// run into an int's sign bit.
uint32_t Little32(const uint8_t* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint32_t Big32(const uint8_t* b) {
    return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

uint16_t Big16(const uint8_t* b) {
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace

std::vector<CapturedDatagram> ReadPcapUdp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string file = all.str();
    const uint8_t* b = reinterpret_cast<const uint8_t*>(file.data());
    std::vector<CapturedDatagram> datagrams;
    // Little-endian microsecond pcap on Ethernet (link type 1), as tshark writes here.
    if (file.size() < 24 || Little32(b) != 0xA1B2C3D4 || Little32(b + 20) != 1) return datagrams;
    for (size_t at = 24; at + 16 <= file.size();) {
        const double when = Little32(b + at) + Little32(b + at + 4) / 1e6;
        const size_t length = Little32(b + at + 8);
        const uint8_t* frame = b + at + 16;
        // Moves on before any check, so that each `continue` lands on the next record: one at 24
        // holding 60 bytes leads to 100. A record cut off by the end of the file ends the loop.
        at += 16 + length;
        if (at > file.size() || length < 14 + 20 + 8) continue;
        if (Big16(frame + 12) != 0x0800) continue;  // IPv4 only
        const uint8_t* ip = frame + 14;
        // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, more when there are
        // IP options.
        const size_t ipHeader = (ip[0] & 0x0F) * 4;
        if (ip[9] != 17 || length < 14 + ipHeader + 8) continue;  // UDP only
        const uint8_t* udp = ip + ipHeader;
        const size_t udpLength = Big16(udp + 4);
        // The UDP length includes its own 8-byte header. Using it rather than the frame's length
        // keeps Ethernet padding out of the payload.
        if (udpLength < 8 || 14 + ipHeader + udpLength > length) continue;
        CapturedDatagram d;
        d.at = when;
        d.source = Big32(ip + 12);
        d.destination = Big32(ip + 16);
        d.sourcePort = Big16(udp);
        d.destinationPort = Big16(udp + 2);
        d.payload.assign(udp + 8, udp + udpLength);
        datagrams.push_back(d);
    }
    return datagrams;
}
