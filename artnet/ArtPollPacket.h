#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The Art-Net discovery packets, ArtPoll and ArtPollReply, laid out byte by
// byte apart from any socket, as ArtDmxPacket is.

// Why a datagram is not the packet that was asked for.
enum class ArtnetParse {
    Ok,
    TooShort,     // fewer bytes than the packet's fixed part
    NotArtNet,    // no "Art-Net\0" ID
    OtherOpCode,  // an Art-Net packet of another kind
    OldVersion,   // protocol version below 14
};

// Checks the ID, the OpCode and that `minSize` bytes are there; the version
// is the caller's, as not every packet has one.
ArtnetParse CheckArtnetHeader(const uint8_t* data, size_t size, size_t minSize, uint16_t opCode);

// ArtPoll (OpPoll 0x2000), as a controller sends it.
struct ArtPoll {
    // Art-Net 4 asks receivers to accept a poll of 12 bytes (ID, OpCode and
    // version), whose missing flags then count as 0; it adds 8 optional bytes.
    static constexpr size_t kMinSize = 12;
    static constexpr size_t kSize = 22;  // what we send

    uint8_t flags = 0;
    uint8_t diagPriority = 0;
};

// The ArtPoll we send: flags 0x02 ("send ArtPollReply whenever node
// conditions change"), no diagnostics, no targeted mode.
std::vector<uint8_t> BuildArtPoll();
ArtnetParse ParseArtPoll(const uint8_t* data, size_t size, ArtPoll* poll);

// ArtPollReply (OpPollReply 0x2100), the fields we send and read.
struct ArtPollReply {
    static constexpr size_t kSize = 239;  // Art-Net 4
    // Art-Net 4 asks receivers to accept replies from 198 bytes (older
    // nodes end before the Style field).
    static constexpr size_t kMinSize = 198;

    uint32_t ipAddress = 0;  // host byte order
    uint16_t port = 0x1936;
    uint16_t firmware = 0;
    uint8_t netSwitch = 0;  // Port-Address bits 14-8
    uint8_t subSwitch = 0;  // Port-Address bits 7-4, in the low nibble
    uint16_t oem = 0x00FF;  // "unknown OEM"
    uint8_t status1 = 0;
    uint16_t estaMan = 0;
    std::string shortName;   // at most 17 characters are sent
    std::string longName;    // at most 63
    std::string nodeReport;  // at most 63
    uint16_t numPorts = 0;
    uint8_t portTypes[4] = {};
    uint8_t goodInput[4] = {};
    uint8_t goodOutput[4] = {};
    uint8_t swIn[4] = {};   // Port-Address bits 3-0 of each input
    uint8_t swOut[4] = {};  // Port-Address bits 3-0 of each output
    uint8_t style = 0;
    uint8_t mac[6] = {};
    uint8_t bindIndex = 0;
    uint8_t status2 = 0;

    // The 15-bit Port-Addresses of the node's outputs (ports whose type has
    // the output bit), the ones it wants ArtDmx for.
    std::vector<uint16_t> OutputPortAddresses() const;
    // The Port-Addresses its inputs send to Art-Net: input ports that are not
    // disabled (GoodInput bit 3).
    std::vector<uint16_t> InputPortAddresses() const;
};

std::vector<uint8_t> BuildArtPollReply(const ArtPollReply& reply);
// Reads a reply of at least kMinSize bytes; fields past the end of a shorter
// reply keep their defaults. Text fields are read up to their first zero and
// at most one byte short of the field, as a sender must leave room for the
// zero: a ShortName is at most 17 characters, whatever arrived.
ArtnetParse ParseArtPollReply(const uint8_t* data, size_t size, ArtPollReply* reply);
