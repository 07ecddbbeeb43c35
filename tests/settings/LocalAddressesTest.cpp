/*
 * Checks how IPv4 addresses become a list of text choices: two fixed entries, then a broadcast
 * address for each usable address. Most tests feed made-up tables through SelectLocalAddresses and
 * AppendAddressChoices, or the latter alone when netmasks are given, and compare the whole list in
 * order. The tests on the machine's own addresses can check only general properties, since the
 * result differs by machine. Addresses and netmasks travel in network byte order, while FormatIPv4
 * takes host order.
 */
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/LocalAddresses.h"

namespace {

uint32_t Net(const char* dotted) {
    in_addr a;
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// Runs a table through selection and formatting without netmasks, so the broadcasts are classful.
// The capacity must not exceed 16, the size of the local array.
std::vector<std::string> Choices(const std::vector<const char*>& table, unsigned capacity = 10) {
    std::vector<uint32_t> rows;
    for (const char* t : table) rows.push_back(Net(t));
    uint32_t addresses[16];
    const int count =
        SelectLocalAddresses(rows.data(), static_cast<unsigned>(rows.size()), addresses, capacity);
    wxArrayString choices;
    AppendAddressChoices(&choices, addresses, count);
    std::vector<std::string> result;
    for (const wxString& c : choices) result.push_back(c.ToStdString());
    return result;
}

TEST(AddressChoices, ClassfulBroadcastOfEachAddress) {
    const struct {
        const char* address;
        const char* broadcast;  // null: no entry
    } cases[] = {
        {"192.168.1.23", "192.168.1.255"},
        {"10.4.5.6", "10.255.255.255"},
        {"172.16.5.4", "172.16.255.255"},
        {"169.254.7.8", "169.254.255.255"},
        {"191.1.2.3", "191.1.255.255"},
        {"192.0.2.9", "192.0.2.255"},
        {"223.1.2.3", "223.1.2.255"},
        {"126.1.2.3", "126.255.255.255"},
        {"0.0.0.0", "0.255.255.255"},
        {"127.0.0.2", nullptr},
        {"224.0.0.1", nullptr},
        {"240.1.2.3", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = {"127.0.0.1", "255.255.255.255"};
        if (c.broadcast) expected.push_back(c.broadcast);
        EXPECT_EQ(expected, Choices({c.address})) << c.address;
    }
}

TEST(AddressChoices, FixedEntriesFirstThenTableOrderWithDuplicates) {
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "255.255.255.255"}), Choices({"127.0.0.1"}));
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "255.255.255.255", "192.168.1.255",
                                        "10.255.255.255"}),
              Choices({"127.0.0.1", "192.168.1.23", "10.4.5.6"}));
    // Two addresses on one network give the same broadcast twice; the list is not made unique.
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "255.255.255.255", "192.168.1.255",
                                        "192.168.1.255"}),
              Choices({"192.168.1.10", "192.168.1.20"}));
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "255.255.255.255"}), Choices({}));
}

TEST(AddressChoices, OnlyTheFirstRowsUpToTheCapacityAreLookedAt) {
    std::vector<const char*> twelve = {"127.0.0.1", "10.0.0.1", "10.0.0.2",  "10.0.0.3",
                                       "10.0.0.4",  "10.0.0.5", "10.0.0.6",  "10.0.0.7",
                                       "10.0.0.8",  "10.0.0.9", "192.0.2.1", "192.0.2.2"};
    const auto choices = Choices(twelve);
    EXPECT_EQ(11u, choices.size());  // rows 2-10 only; the 127.0.0.1 row made no room
    // This broadcast could come only from rows 11 and 12, which lie past the capacity of 10.
    EXPECT_EQ(std::count(choices.begin(), choices.end(), "192.0.2.255"), 0);
}

TEST(AddressChoices, DottedDecimalText) {
    EXPECT_EQ("192.168.1.255", FormatIPv4(0xC0A801FF));
    EXPECT_EQ("0.0.0.0", FormatIPv4(0));
    EXPECT_EQ("255.255.255.255", FormatIPv4(0xFFFFFFFF));
}

TEST(LocalAddresses, MachineAddressesLeaveOut127001AndRespectTheCapacity) {
    uint32_t addresses[10];
    const int count = GetLocalIPv4Addresses(addresses, 10);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 10);
    for (int i = 0; i < count; ++i) EXPECT_NE(Net("127.0.0.1"), addresses[i]);
    // The array was not initialised above, so the zeros in the unused slots must come from the
    // call itself.
    for (int i = count; i < 10; ++i) EXPECT_EQ(0u, addresses[i]);
    uint32_t none[1] = {123};
    EXPECT_EQ(0, GetLocalIPv4Addresses(none, 0));
}

}  // namespace

namespace {

// The directed broadcast of each network, from its real netmask: on a /24
// of 10.x the 10.255.255.255 of old reached no node.
TEST(AddressChoices, TheDirectedBroadcastOfEachNetworkFromItsNetmask) {
    const struct {
        const char* address;
        const char* netmask;
        const char* broadcast;  // null: no entry
    } cases[] = {
        {"10.77.0.5", "255.255.255.0", "10.77.0.255"},
        {"2.3.4.5", "255.0.0.0", "2.255.255.255"},  // an Art-Net network, as before
        {"10.4.5.6", "255.0.0.0", "10.255.255.255"},
        {"192.168.1.23", "255.255.255.0", "192.168.1.255"},
        {"172.16.5.4", "255.240.0.0", "172.31.255.255"},
        {"192.168.1.23", "255.255.254.0", "192.168.1.255"},
        {"192.168.0.23", "255.255.254.0", "192.168.1.255"},
        {"10.0.0.1", "255.255.255.252", "10.0.0.3"},
        {"10.0.0.1", "255.255.255.254", nullptr},   // /31: no broadcast
        {"10.0.0.1", "255.255.255.255", nullptr},   // /32
        {"10.4.5.6", "0.0.0.0", "10.255.255.255"},  // not known: classful
        {"127.0.0.2", "255.0.0.0", nullptr},
        {"224.0.0.1", "240.0.0.0", nullptr},
    };
    for (const auto& c : cases) {
        const uint32_t address = Net(c.address), netmask = Net(c.netmask);
        wxArrayString choices;
        AppendAddressChoices(&choices, &address, 1, &netmask);
        std::vector<std::string> expected = {"127.0.0.1", "255.255.255.255"};
        if (c.broadcast) expected.push_back(c.broadcast);
        std::vector<std::string> got;
        for (const wxString& s : choices) got.push_back(s.ToStdString());
        EXPECT_EQ(expected, got) << c.address << "/" << c.netmask;
    }
}

// The machine's own networks come with their netmasks.
TEST(LocalAddresses, MachineAddressesComeWithTheirNetmasks) {
    uint32_t addresses[10], netmasks[10];
    const int count = GetLocalIPv4Addresses(addresses, 10, netmasks);
    for (int i = 0; i < count; ++i) {
        // Host order is needed for the arithmetic below, where a carry must run from the last
        // octet towards the first.
        const uint32_t mask = ntohl(netmasks[i]);
        EXPECT_NE(0u, mask) << FormatIPv4(ntohl(addresses[i])).ToStdString();
        // For a /24, ~mask is 0xFF and adding 1 gives 0x100, with no bit in common. A mask with a
        // gap, 0xFF00FF00, gives 0x00FF00FF and 0x00FF0100, which share bits. A zero mask would
        // pass here, hence the separate check above.
        EXPECT_EQ(0u, ~mask & (~mask + 1)) << "not a run of ones then zeros";
    }
}

}  // namespace
