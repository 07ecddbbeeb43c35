// The framed command protocol, against a USB stack in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/FakeUsbStack.h"
#include "usb/UsbDevice.h"

namespace {

typedef FakeUsbStack::Bytes Bytes;

// Each test starts with an open device. The stack is declared before the device, so it is there
// first and goes last, and the device can still release its handles into it on destruction.
class ProtocolTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0, m_device.Open(0x1781, 0x0B42, 0)); }

    FakeUsbStack m_stack;
    dxUsbDevice m_device;
};

TEST_F(ProtocolTest, RequestFramesCarryLengthCodeAndPayload) {
    // Each Transact writes one request and reads one reply, so the replies are queued beforehand
    // in the order of the requests. A matching reply code is the request code plus 0x4000: 0x0300
    // is answered by 0x4300.
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4300, {}));
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4200, {}));
    Bytes payload(512);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);

    EXPECT_EQ(0, m_device.Transact(0x0300, 512, payload.data(), nullptr, 0));
    EXPECT_EQ(0, m_device.Transact(0x0200, 0, nullptr, nullptr, 0));

    ASSERT_EQ(2u, m_stack.writes.size());
    // Both header fields are little-endian, and the length counts the 4 header bytes too: 4 + 512
    // = 516 = 0x0204, sent as 04 02.
    Bytes full = {0x04, 0x02, 0x00, 0x03};  // length 516, command 0x0300
    full.insert(full.end(), payload.begin(), payload.end());
    EXPECT_EQ(full, m_stack.writes[0]);
    EXPECT_EQ((Bytes{0x04, 0x00, 0x00, 0x02}), m_stack.writes[1]);
    // The read offers room for a header and 512 bytes of payload even though this caller asked for
    // no reply data.
    EXPECT_EQ(516, m_stack.readCapacities[0]);
}

TEST_F(ProtocolTest, RefusedRequestsSendNothing) {
    uint8_t big[600] = {};
    // Refused before anything is written: a payload over 512 bytes, a negative size, and a size of
    // 3 with no data behind it.
    EXPECT_EQ(-1, m_device.Transact(0x0300, 513, big, nullptr, 0));
    EXPECT_EQ(-1, m_device.Transact(0x0300, -1, big, nullptr, 0));
    EXPECT_EQ(-1, m_device.Transact(0x0300, 3, nullptr, nullptr, 0));
    EXPECT_TRUE(m_stack.writes.empty());
}

TEST_F(ProtocolTest, ReplyChecksGiveTheirCodes) {
    struct Case {
        const char* name;
        bool writeFails;
        bool hasReply;
        Bytes reply;
        // The result expected from ExchangeDmx. The checks run from the write to the read, then at
        // least 4 bytes for a header, then a length field equal to the bytes received, and last
        // the reply code. A good reply gives its payload size, here 2.
        int code;
    } cases[] = {
        {"write fails", true, false, {}, -2},
        {"read times out", false, false, {}, -3},
        {"empty reply", false, true, {}, -4},
        {"three bytes", false, true, {0x03, 0x00, 0x00}, -4},
        {"length field says 12 for 10 bytes",
         false,
         true,
         {0x0C, 0x00, 0x00, 0x43, 1, 2, 3, 4, 5, 6},
         -5},
        {"reply to another command", false, true, FakeUsbStack::Frame(0x0300, {1, 2}), -1},
        {"good reply", false, true, FakeUsbStack::Frame(0x4300, {1, 2}), 2},
    };
    for (const Case& c : cases) {
        m_stack.failWrite = c.writeFails;
        // Drops a reply that an earlier case may have left unread, so that each case sees only its
        // own.
        m_stack.replies.clear();
        if (c.hasReply) m_stack.replies.push_back(c.reply);
        uint8_t out[512] = {}, in[512];
        EXPECT_EQ(c.code, m_device.ExchangeDmx(out, 512, in)) << c.name;
    }
}

TEST_F(ProtocolTest, LongReplyIsCutToTheCallersCapacity) {
    Bytes payload(300);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4002, payload));
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4002, payload));

    // Eight bytes longer than the capacity passed below, so a copy that runs over lands in the
    // 0xEE filling and not outside the array.
    uint8_t reply[200];
    std::memset(reply, 0xEE, sizeof(reply));
    EXPECT_EQ(192, m_device.Transact(0x0002, 0, nullptr, reply, 192));
    EXPECT_EQ(0, std::memcmp(reply, payload.data(), 192));
    EXPECT_EQ(0xEE, reply[192]);  // nothing written past the capacity
    // Without a reply buffer nothing is copied and the capacity does not cut the result, which is
    // the whole payload length.
    EXPECT_EQ(300, m_device.Transact(0x0002, 0, nullptr, nullptr, 192));
}

TEST_F(ProtocolTest, ExchangeLeavesBytesBeyondTheReplyUntouched) {
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4300, {9, 8, 7}));
    uint8_t out[512] = {}, in[512];
    // A filling that the reply does not contain, to tell bytes that were written from bytes that
    // were left alone.
    std::memset(in, 0x55, sizeof(in));
    EXPECT_EQ(3, m_device.ExchangeDmx(out, 512, in));
    EXPECT_EQ(9, in[0]);
    EXPECT_EQ(7, in[2]);
    EXPECT_EQ(0x55, in[3]);
}

// Builds an information payload with its binary fields from offset 16 and the version text, if
// given, from offset 64. The memory base is the little-endian value at offset 24: 00 10 20 00 is
// 0x201000. A small size cuts the fields short, but it must be at least 16, or the subtraction
// below wraps round; with a version text the size must also hold 64 bytes plus the text.
Bytes InfoPayload(size_t size, const char* versionText) {
    Bytes info(size, 0);
    const uint8_t fields[] = {0x34, 0x12, 0x78, 0x56, 0,    0,    0,    0,
                              0x00, 0x10, 0x20, 0x00, 0xEF, 0xBE, 0xAD, 0xDE};
    std::memcpy(info.data() + 16, fields, std::min(sizeof(fields), size - 16));
    if (versionText) std::memcpy(info.data() + 64, versionText, std::strlen(versionText));
    return info;
}

TEST_F(ProtocolTest, ReadInfoTakesTheFieldsAndTheVersion) {
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4002, InfoPayload(192, "Interface 12.34")));
    ASSERT_TRUE(m_device.ReadInfo());
    EXPECT_EQ(0x201000u, m_device.MemoryBase());
    EXPECT_EQ(0x1234, m_device.Version());
}

TEST_F(ProtocolTest, ShortInfoReplyReadsZerosNotStaleMemory) {
    // 20 bytes: infoA and infoB only; everything after reads as zero.
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4002, InfoPayload(20, nullptr)));
    // A short reply still counts as success; only an empty or missing one fails. The memory base
    // at offset 24 lies beyond these 20 bytes.
    ASSERT_TRUE(m_device.ReadInfo());
    EXPECT_EQ(0u, m_device.MemoryBase());
    EXPECT_EQ(0, m_device.Version());
}

TEST_F(ProtocolTest, EmptyOrMissingInfoFailsAndConnectClosesTheDevice) {
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4002, {}));
    EXPECT_FALSE(m_device.ReadInfo());
    EXPECT_FALSE(m_device.Connect(0x1781, 0x0B42, 0));  // no reply at all: read fails
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_TRUE(m_stack.AllReleased());
}

TEST_F(ProtocolTest, ConnectStartsThenIdentifies) {
    m_stack.replies.push_back(FakeUsbStack::Frame(0x4002, InfoPayload(192, "v 01.05")));
    ASSERT_TRUE(m_device.Connect(0x1781, 0x0B42, 0));
    ASSERT_EQ(1u, m_stack.controls.size());
    EXPECT_EQ(1, m_stack.controls[0].request);
    // The information request is a bare header: length 4, command 0x0002.
    EXPECT_EQ((Bytes{0x04, 0x00, 0x02, 0x00}), m_stack.writes.back());

    // Now the start request itself fails, and the device that Connect had just opened must not
    // stay open.
    m_stack.failControl = true;
    EXPECT_FALSE(m_device.Connect(0x1781, 0x0B42, 0));
    EXPECT_FALSE(m_device.IsOpen());
}

// The version is made of the two characters before the first dot and the two after it, each digit
// filling one hexadecimal place: "12.34" gives 0x1234, and " 1.05" gives 0x0105 because the space
// counts as 0. A first dot before index 5 gives 0, and no later dot is tried in its place.
TEST(VersionText, DigitsAroundTheFirstDot) {
    struct Case {
        const char* text;
        int32_t version;
    } cases[] = {
        {"Abcde12.34", 0x1234},     // first "." at index 7
        {"Firmware 1.05", 0x0105},  // space and 1 before the "." at index 10
        {"Abc.12.34", 0},           // first "." at index 3 counts, and is too early
        {"Abcd.12.34", 0},          // index 4 is still too early
        {"no dot at all", 0},      {"v  xy.z1", 0x0001},  // non-digits add nothing
    };
    for (const Case& c : cases) {
        unsigned char text[128] = {};
        std::memcpy(text, c.text, std::strlen(c.text));
        EXPECT_EQ(c.version, dxUsbDevice::ParseVersion(text, 128)) << c.text;
    }
}

// The dot stands at index 127, so the two places after it are outside the text and count as 0,
// giving 0x1200. Reading on would pick up the nines and give 0x1299.
TEST(VersionText, DotAtTheLastPlaceReadsNothingBeyondTheText) {
    unsigned char text[130];
    std::memset(text, '9', sizeof(text));  // bytes past the 128 must not be read
    std::memset(text, 'x', 125);
    text[125] = '1';
    text[126] = '2';
    text[127] = '.';
    EXPECT_EQ(0x1200, dxUsbDevice::ParseVersion(text, 128));
}

}  // namespace
