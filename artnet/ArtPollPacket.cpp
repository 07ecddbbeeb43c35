/*
 * Turns the discovery packets into bytes and back at fixed offsets, so building and parsing must
 * agree on each position. The parsers share one header check, which runs before any field is read,
 * and report why a datagram was turned down. A parsed reply then yields 15-bit Port-Addresses,
 * joined from its net, its sub-net and the nibble of each port. Nothing is kept between calls.
 */
#include "artnet/ArtPollPacket.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t kArtnetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
const uint16_t kOpPoll = 0x2000;
const uint16_t kOpPollReply = 0x2100;
const uint8_t kProtocolVersion = 14;
const uint8_t kPortOutput = 0x80;         // PortTypes bit 7: the port outputs from Art-Net
const uint8_t kPortInput = 0x40;          // PortTypes bit 6: the port inputs to Art-Net
const uint8_t kGoodInputDisabled = 0x08;  // GoodInput bit 3: the input is disabled

void WriteHeader(std::vector<uint8_t>* p, uint16_t opCode) {
    std::memcpy(p->data(), kArtnetId, sizeof(kArtnetId));  // ID
    (*p)[8] = opCode & 0xFF;                               // OpCode, low byte first
    (*p)[9] = opCode >> 8;
}

// A fixed-size, zero-padded text field; the last byte always stays 0.
void WriteText(uint8_t* field, size_t fieldSize, const std::string& text) {
    // Longer text is cut: an 18-byte field takes 17 bytes. The zero after the text is not written
    // here but comes from the buffer, which must have been cleared.
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

// The search stops one byte short of the field, so text without any zero in an 18-byte field gives
// 17 characters and never runs into the next field.
std::string ReadText(const uint8_t* field, size_t fieldSize) {
    const size_t room = fieldSize - 1;  // the last byte is the terminating zero's
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(field, 0, room));
    return std::string(reinterpret_cast<const char*>(field),
                       end != nullptr ? static_cast<size_t>(end - field) : room);
}

}  // namespace

// The order of the tests decides the answer: a 14-byte ArtSync checked as a poll reply is
// OtherOpCode, not TooShort, because the OpCode is compared before minSize.
ArtnetParse CheckArtnetHeader(const uint8_t* data, size_t size, size_t minSize, uint16_t opCode) {
    // Ten bytes cover the ID and the OpCode, so nothing past the end is read even when minSize is
    // smaller.
    if (size < 10 || std::memcmp(data, kArtnetId, sizeof(kArtnetId)) != 0) {
        return size < 10 ? ArtnetParse::TooShort : ArtnetParse::NotArtNet;
    }
    if ((data[8] | (data[9] << 8)) != opCode) return ArtnetParse::OtherOpCode;
    if (size < minSize) return ArtnetParse::TooShort;
    return ArtnetParse::Ok;
}

std::vector<uint8_t> BuildArtPoll() {
    std::vector<uint8_t> p(ArtPoll::kSize, 0);
    WriteHeader(&p, kOpPoll);
    p[10] = 0;                 // ProtVerHi
    p[11] = kProtocolVersion;  // ProtVerLo
    p[12] = 0x02;              // Flags: replies whenever the node's conditions change
    p[13] = 0;                 // DiagPriority: no diagnostics asked for
    // 14-17 TargetPortAddressTop/Bottom, 18-19 EstaMan, 20-21 Oem: 0, unused
    // without the targeted-mode flag.
    return p;
}

// On any result but Ok, poll is left as it was.
ArtnetParse ParseArtPoll(const uint8_t* data, size_t size, ArtPoll* poll) {
    const ArtnetParse header = CheckArtnetHeader(data, size, ArtPoll::kMinSize, kOpPoll);
    if (header != ArtnetParse::Ok) return header;
    // Here the version has its high byte first, unlike the OpCode; 12 bytes are sure to be there
    // by now.
    if (((data[10] << 8) | data[11]) < kProtocolVersion) return ArtnetParse::OldVersion;
    // A poll of 12 bytes ends before offset 12, so both optional bytes need their own size test.
    poll->flags = size > 12 ? data[12] : 0;
    poll->diagPriority = size > 13 ? data[13] : 0;
    return ArtnetParse::Ok;
}

// Starting from zeros fills the gaps, the unused fields and the ends of the texts. The byte order
// changes from field to field: the port goes out low byte first (0x1936 as 0x36, 0x19), the
// firmware high byte first.
std::vector<uint8_t> BuildArtPollReply(const ArtPollReply& r) {
    std::vector<uint8_t> p(ArtPollReply::kSize, 0);
    WriteHeader(&p, kOpPollReply);
    p[10] = r.ipAddress >> 24;  // IpAddress, first octet first
    p[11] = (r.ipAddress >> 16) & 0xFF;
    p[12] = (r.ipAddress >> 8) & 0xFF;
    p[13] = r.ipAddress & 0xFF;
    p[14] = r.port & 0xFF;  // Port, low byte first
    p[15] = r.port >> 8;
    p[16] = r.firmware >> 8;  // VersInfoH, VersInfoL
    p[17] = r.firmware & 0xFF;
    p[18] = r.netSwitch & 0x7F;  // NetSwitch
    p[19] = r.subSwitch & 0x0F;  // SubSwitch
    p[20] = r.oem >> 8;          // OemHi, Oem
    p[21] = r.oem & 0xFF;
    p[22] = 0;                 // Ubea Version: none
    p[23] = r.status1;         // Status1
    p[24] = r.estaMan & 0xFF;  // EstaManLo, EstaManHi
    p[25] = r.estaMan >> 8;
    WriteText(&p[26], 18, r.shortName);    // ShortName
    WriteText(&p[44], 64, r.longName);     // LongName
    WriteText(&p[108], 64, r.nodeReport);  // NodeReport
    p[172] = r.numPorts >> 8;              // NumPortsHi, NumPortsLo
    p[173] = r.numPorts & 0xFF;
    for (int i = 0; i < 4; ++i) {
        p[174 + i] = r.portTypes[i];     // PortTypes
        p[178 + i] = r.goodInput[i];     // GoodInput
        p[182 + i] = r.goodOutput[i];    // GoodOutputA
        p[186 + i] = r.swIn[i] & 0x0F;   // SwIn
        p[190 + i] = r.swOut[i] & 0x0F;  // SwOut
    }
    // 194 AcnPriority, 195 SwMacro, 196 SwRemote, 197-199 spare: 0.
    p[200] = r.style;                            // Style
    std::memcpy(&p[201], r.mac, sizeof(r.mac));  // MAC, high byte first
    p[207] = p[10];                              // BindIp: the root device is its own
    p[208] = p[11];
    p[209] = p[12];
    p[210] = p[13];
    p[211] = r.bindIndex;  // BindIndex
    p[212] = r.status2;    // Status2
    // 213-216 GoodOutputB, 217 Status3, 218-223 DefaultRespUID, 224-225
    // User, 226-227 RefreshRate, 228-238 filler: 0.
    return p;
}

ArtnetParse ParseArtPollReply(const uint8_t* data, size_t size, ArtPollReply* r) {
    const ArtnetParse header = CheckArtnetHeader(data, size, ArtPollReply::kMinSize, kOpPollReply);
    if (header != ArtnetParse::Ok) return header;
    *r = ArtPollReply();
    // The casts matter: an octet of 128 or more shifted by 24 as a signed int would reach the sign
    // bit.
    r->ipAddress = (uint32_t(data[10]) << 24) | (uint32_t(data[11]) << 16) |
                   (uint32_t(data[12]) << 8) | data[13];
    r->port = static_cast<uint16_t>(data[14] | (data[15] << 8));
    r->firmware = static_cast<uint16_t>((data[16] << 8) | data[17]);
    r->netSwitch = data[18] & 0x7F;
    r->subSwitch = data[19] & 0x0F;
    r->oem = static_cast<uint16_t>((data[20] << 8) | data[21]);
    r->status1 = data[23];
    r->estaMan = static_cast<uint16_t>(data[24] | (data[25] << 8));
    r->shortName = ReadText(&data[26], 18);
    r->longName = ReadText(&data[44], 64);
    r->nodeReport = ReadText(&data[108], 64);
    r->numPorts = static_cast<uint16_t>((data[172] << 8) | data[173]);
    for (int i = 0; i < 4; ++i) {
        r->portTypes[i] = data[174 + i];
        r->goodInput[i] = data[178 + i];
        r->goodOutput[i] = data[182 + i];
        r->swIn[i] = data[186 + i] & 0x0F;
        r->swOut[i] = data[190 + i] & 0x0F;
    }
    if (size > 200) r->style = data[200];
    // The MAC fills offsets 201 to 206 and is taken whole or not at all.
    if (size >= 207) std::memcpy(r->mac, &data[201], sizeof(r->mac));
    if (size > 211) r->bindIndex = data[211];
    if (size > 212) r->status2 = data[212];
    return ArtnetParse::Ok;
}

std::vector<uint16_t> ArtPollReply::OutputPortAddresses() const {
    std::vector<uint16_t> addresses;
    // numPorts comes from the network and may be as high as 65535, but the arrays hold 4.
    const int ports = std::min<int>(numPorts, 4);
    for (int i = 0; i < ports; ++i) {
        if ((portTypes[i] & kPortOutput) == 0) continue;
        // Net 0x02, sub-net 0x0F and swOut 0x0F join to 0x200 | 0xF0 | 0x0F = 0x2FF.
        addresses.push_back(static_cast<uint16_t>((netSwitch << 8) | (subSwitch << 4) | swOut[i]));
    }
    return addresses;
}

std::vector<uint16_t> ArtPollReply::InputPortAddresses() const {
    std::vector<uint16_t> addresses;
    const int ports = std::min<int>(numPorts, 4);
    for (int i = 0; i < ports; ++i) {
        // A port can be input and output at once (type 0xC0); unless its input is disabled, it
        // then shows up in both lists.
        if ((portTypes[i] & kPortInput) == 0 || (goodInput[i] & kGoodInputDisabled) != 0) continue;
        addresses.push_back(static_cast<uint16_t>((netSwitch << 8) | (subSwitch << 4) | swIn[i]));
    }
    return addresses;
}
