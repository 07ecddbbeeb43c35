// The USB link through real libusb, against interfaces emulated by umockdev.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "tests/support/EmulatedUsb.h"
#include "usb/InterfaceList.h"
#include "usb/UsbDevice.h"

namespace {

// A full set of 512 slot values that rise by 3 and wrap at 256: seed 7 gives 7, 10, 13 and so on,
// and reaches 0 at index 83 (249 + 7 = 256). Patterns of neighbouring seeds differ in every slot,
// so a stale or foreign frame cannot pass for the expected one.
std::vector<uint8_t> Pattern(int seed) {
    std::vector<uint8_t> values(512);
    for (int i = 0; i < 512; ++i) values[i] = static_cast<uint8_t>(i * 3 + seed);
    return values;
}

class EmulatedDeviceTest : public testing::Test {
  protected:
    // Built anew for each test and destroyed after the test body, so a device declared in the body
    // closes while the bus still exists.
    EmulatedUsbBus m_bus;
};

TEST_F(EmulatedDeviceTest, ConnectStartsAndIdentifiesTheInterface) {
    EmulatedInterface& emulated = m_bus.Plug();
    dxUsbDevice device;
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));
    // Connect sends a single vendor request, the start, and then reads the information that
    // MemoryBase and Version come from.
    EXPECT_EQ(1, emulated.VendorRequests());
    EXPECT_EQ(0x200000u, device.MemoryBase());
    EXPECT_EQ(0x1234, device.Version());
    EXPECT_EQ(0x02, device.OutPipe());
    EXPECT_EQ(0x81, device.InPipe());
    EXPECT_EQ(1, device.ReadStatus());
}

TEST_F(EmulatedDeviceTest, DmxExchangeRoundTrip) {
    EmulatedInterface& emulated = m_bus.Plug();
    emulated.SetDmx(Pattern(7));
    dxUsbDevice device;
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));

    const std::vector<uint8_t> out = Pattern(100);
    uint8_t in[512] = {};
    ASSERT_EQ(512, device.ExchangeDmx(out.data(), 512, in));
    EXPECT_EQ(Pattern(7), std::vector<uint8_t>(in, in + 512));
    EXPECT_EQ(out, emulated.LastDmxOut());

    // New values with the same output: the second exchange must fetch a fresh reply and not return
    // the first one again.
    emulated.SetDmx(Pattern(8));
    ASSERT_EQ(512, device.ExchangeDmx(out.data(), 512, in));
    EXPECT_EQ(Pattern(8), std::vector<uint8_t>(in, in + 512));
}

TEST_F(EmulatedDeviceTest, SilentInterfaceTimesOutAfterThePipeTimeout) {
    EmulatedInterface& emulated = m_bus.Plug();
    dxUsbDevice device;
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));
    // Made silent only after Connect, which itself needs an answer to its information request.
    emulated.SetReply(EmulatedInterface::Reply::Silent);

    uint8_t out[512] = {}, in[512];
    const auto start = std::chrono::steady_clock::now();
    // -3 is the code for a request that was written but got no reply in time.
    EXPECT_EQ(-3, device.ExchangeDmx(out, 512, in));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound sits 100 ms under the time-out to leave room for timer tolerance, and still
    // shows that the read did wait.
    EXPECT_GE(waited, std::chrono::milliseconds(900));  // the 1000 ms pipe time-out applied
}

TEST_F(EmulatedDeviceTest, PipesWithoutAListedBulkEndpointTimeOutToo) {
    // The endpoints are listed as interrupt endpoints: no pipe policy is set
    // for them, so only the table's own default keeps a read from blocking.
    EmulatedInterface& emulated = m_bus.Plug(EmulatedUsbBus::Layout::Interrupt);
    dxUsbDevice device;
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));
    emulated.SetReply(EmulatedInterface::Reply::Silent);

    // The exchange runs on its own thread so that a read that never returns shows up as a failure
    // after 10 seconds and does not hang the test.
    auto exchange = std::async(std::launch::async, [&device] {
        uint8_t out[512] = {}, in[512];
        return device.ExchangeDmx(out, 512, in);
    });
    if (exchange.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the read did not time out";
        // The future of std::async waits for its thread, in get and on destruction alike, so the
        // blocked read has to be ended before the test can go on.
        emulated.Disconnect();  // fails the waiting transfer, so the test can end
    }
    EXPECT_EQ(-3, exchange.get());
}

TEST_F(EmulatedDeviceTest, BadRepliesGiveTheirCodesAndWrongCodeKeepsTheLinkUsable) {
    EmulatedInterface& emulated = m_bus.Plug();
    dxUsbDevice device;
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));
    // One open device goes through all the cases without a reconnect. The normal reply comes last,
    // so its 512 shows that the bad replies before it, the wrong code among them, left the link
    // working.
    const struct {
        EmulatedInterface::Reply reply;
        int code;
    } cases[] = {
        {EmulatedInterface::Reply::Short, -4},
        {EmulatedInterface::Reply::WrongLength, -5},
        {EmulatedInterface::Reply::WrongCode, -1},
        {EmulatedInterface::Reply::Normal, 512},
    };
    uint8_t out[512] = {}, in[512];
    for (const auto& c : cases) {
        emulated.SetReply(c.reply);
        EXPECT_EQ(c.code, device.ExchangeDmx(out, 512, in)) << static_cast<int>(c.reply);
    }
}

TEST_F(EmulatedDeviceTest, ShortDmxReplyReportsItsLength) {
    EmulatedInterface& emulated = m_bus.Plug();
    emulated.SetDmxReplyLength(100);
    dxUsbDevice device;
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));
    uint8_t out[512] = {}, in[512];
    // The result is the number of slots in the reply, not the 512 that were sent.
    EXPECT_EQ(100, device.ExchangeDmx(out, 512, in));
}

TEST_F(EmulatedDeviceTest, EmptyInformationFailsTheConnect) {
    EmulatedInterface& emulated = m_bus.Plug();
    // Set before Connect, since the information is read as part of connecting.
    emulated.SetReply(EmulatedInterface::Reply::EmptyInfo);
    dxUsbDevice device;
    EXPECT_FALSE(device.Connect(0x1781, 0x0B42, 0));
    // The device did open before its information was asked for, so a failed Connect has to close
    // it again.
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(EmulatedDeviceTest, UnplugDuringAnExchangeFailsItAndReplugConnectsAgain) {
    EmulatedInterface& emulated = m_bus.Plug();
    dxUsbDevice device;
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));
    emulated.SetReply(EmulatedInterface::Reply::Silent);  // the read waits for the device

    auto exchange = std::async(std::launch::async, [&device] {
        uint8_t out[512] = {}, in[512];
        return device.ExchangeDmx(out, 512, in);
    });
    // Gives the other thread time to reach its waiting read, yet stays well under the 1000 ms
    // time-out, so that the unplug falls in the middle of the transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_bus.Unplug(0);
    // A failed write (-2) or read (-3) will do. -1 would mean a refused request or a reply with
    // the wrong code, which is not a lost device.
    EXPECT_LT(exchange.get(), -1);

    device.Close();
    EXPECT_FALSE(device.Connect(0x1781, 0x0B42, 0));  // gone from the bus

    // The emulated interface keeps its reply mode while unplugged; left silent, it would not
    // answer the Connect after the replug.
    emulated.SetReply(EmulatedInterface::Reply::Normal);
    m_bus.Replug(0);
    ASSERT_TRUE(device.Connect(0x1781, 0x0B42, 0));
    uint8_t out[512] = {}, in[512];
    EXPECT_EQ(512, device.ExchangeDmx(out, 512, in));
}

TEST_F(EmulatedDeviceTest, NoInterfaceMeansNoDevice) {
    dxUsbDevice device;
    EXPECT_EQ(-1, device.Open(0x1781, 0x0B42, 0));
    EXPECT_FALSE(device.Connect(0x1781, 0x0B42, 0));
}

TEST_F(EmulatedDeviceTest, OtherProductsOfTheMakerAreNotTaken) {
    m_bus.Plug();
    dxUsbDevice device;
    EXPECT_EQ(-1, device.Open(0x1781, 0x0B40, 0));
    // Indexes count from 0, so with one interface plugged in, index 1 is already past the end.
    EXPECT_EQ(-1, device.Open(0x1781, 0x0B42, 1));
}

TEST_F(EmulatedDeviceTest, IndexOneOpensTheSecondInterface) {
    EmulatedInterface& first = m_bus.Plug();
    EmulatedInterface& second = m_bus.Plug();
    dxUsbDevice device;
    // Open alone, without the start and the information request of Connect, is enough for an
    // exchange. The two exchange counters then tell which interface was really opened.
    ASSERT_EQ(0, device.Open(0x1781, 0x0B42, 1));
    uint8_t out[512] = {}, in[512];
    ASSERT_EQ(512, device.ExchangeDmx(out, 512, in));
    EXPECT_EQ(0, first.DmxExchanges());
    EXPECT_EQ(1, second.DmxExchanges());
}

}  // namespace

namespace {

// Several interfaces on two buses: each is listed with its serial number and
// port path, read from sysfs without opening it, and opened by its path; a
// replug at another port keeps the serial number and moves the path.
TEST_F(EmulatedDeviceTest, InterfacesAreListedByWhoTheyAreAndOpenedByPath) {
    EmulatedInterface& left = m_bus.Plug({"A1B2C3", "1-1.2"});
    EmulatedInterface& right = m_bus.Plug({"D4E5F6", "2-3"});
    m_bus.Plug({"", "1-4"});
    left.SetDmx(Pattern(1));
    right.SetDmx(Pattern(2));

    const std::vector<dxPresentInterface> present = ListPresentInterfaces(0x1781, 0x0B42);
    ASSERT_EQ(3u, present.size());
    // Looked up by port path, so that the test does not depend on the order in which the
    // interfaces are listed.
    std::map<std::string, dxPresentInterface> byPort;
    for (const dxPresentInterface& p : present) byPort[p.portPath] = p;
    EXPECT_EQ("A1B2C3", byPort["1-1.2"].serial);
    EXPECT_EQ("D4E5F6", byPort["2-3"].serial);
    EXPECT_EQ("", byPort["1-4"].serial);
    // The path holds the bus number and the device number: bus 2, which also begins the port path
    // 2-3, and device 2 on it.
    EXPECT_EQ("/dev/bus/usb/002/002", byPort["2-3"].path);
    EXPECT_EQ(0, left.VendorRequests() + right.VendorRequests()) << "listing opened one";

    dxUsbDevice device;
    ASSERT_TRUE(device.ConnectPath(byPort["2-3"].path));
    uint8_t in[512] = {};
    ASSERT_EQ(512, device.ExchangeDmx(Pattern(0).data(), 512, in));
    EXPECT_EQ(Pattern(2), std::vector<uint8_t>(in, in + 512));
    EXPECT_EQ(0, left.DmxExchanges());
    device.Close();

    // 1 is the place in the order of plugging, so this is the interface with serial number D4E5F6.
    m_bus.Unplug(1);
    m_bus.ReplugAt(1, "1-5");
    bool found = false;
    for (const dxPresentInterface& p : ListPresentInterfaces(0x1781, 0x0B42)) {
        // Found by its serial number alone, as both the port and the device path may have changed
        // with the replug.
        if (p.serial != "D4E5F6") continue;
        found = true;
        EXPECT_EQ("1-5", p.portPath);
        ASSERT_TRUE(device.ConnectPath(p.path));
        ASSERT_EQ(512, device.ExchangeDmx(Pattern(0).data(), 512, in));
        EXPECT_EQ(Pattern(2), std::vector<uint8_t>(in, in + 512));
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(device.ConnectPath("/dev/bus/usb/009/009"));
}

}  // namespace
