// The machine's IPv4 addresses over GetIpAddrTable: a scripted table for the
// buffer protocol and its failures, and the real one under wine.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "settings/LocalAddresses.h"
#include "settings/windows/IpAddrTable.h"

namespace {

// What the scripted GetIpAddrTable answers.
struct ScriptedTable {
    // Tests list addresses as readable values such as 0xC0A80117 for 192.168.1.23. The fake
    // converts them to network order when it fills the table.
    std::vector<uint32_t> rows;  // host byte order
    DWORD failWith = NO_ERROR;   // answered to every call when set
    int growEachCall = 0;        // rows the table gains between calls
    int calls = 0;
    bool firstCallHadBuffer = false;
} g_script;

// Plays both sides of the size protocol from g_script, a global because this signature has no room
// for a context pointer. A refusal returns before the table grows or the size is touched.
DWORD WINAPI ScriptedGetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL) {
    if (g_script.calls++ == 0) g_script.firstCallHadBuffer = table != nullptr;
    if (g_script.failWith != NO_ERROR) return g_script.failWith;
    // Growth comes before the size is worked out, so a buffer sized from the previous answer is
    // one row short when growEachCall is 1, and the retry fails again.
    for (int i = 0; i < g_script.growEachCall; ++i) g_script.rows.push_back(0x0A000001 + i);

    // The header counts even without rows: an empty table needs 4 bytes, three rows need 4 + 3 *
    // 24 = 76. A null first call is therefore told to allocate in either case.
    const ULONG needed = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) +
                                            g_script.rows.size() * sizeof(MIB_IPADDRROW));
    if (table == nullptr || *size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    table->dwNumEntries = static_cast<DWORD>(g_script.rows.size());
    for (size_t i = 0; i < g_script.rows.size(); ++i) {
        std::memset(&table->table[i], 0, sizeof(MIB_IPADDRROW));
        table->table[i].dwAddr = htonl(g_script.rows[i]);
        table->table[i].dwMask = htonl(0xFFFFFF00);
    }
    return NO_ERROR;
}

class IpAddrTableTest : public testing::Test {
  protected:
    // The script outlives each test, so rows and the call count would otherwise carry over.
    void SetUp() override { g_script = ScriptedTable(); }

    // The addresses found, in host byte order.
    std::vector<uint32_t> Found(unsigned capacity = 10) {
        // The filler is neither zero nor an address used here, so an entry the function leaves
        // untouched past its count shows up in the zero check below.
        std::vector<uint32_t> addresses(capacity, 0xDEADBEEF);
        const int n = GetLocalIPv4AddressesFrom(ScriptedGetIpAddrTable, addresses.data(), capacity);
        for (unsigned i = static_cast<unsigned>(n); i < capacity; ++i) {
            EXPECT_EQ(0u, addresses[i]) << "entry " << i << " is not zero-filled";
        }
        std::vector<uint32_t> found;
        for (int i = 0; i < n; ++i) found.push_back(ntohl(addresses[i]));
        return found;
    }
};

TEST_F(IpAddrTableTest, SizeIsAskedFirstThenTheTableIsReadInTableOrderWithout127001) {
    g_script.rows = {0x7F000001, 0xC0A80117, 0x0A040506};  // 127.0.0.1, 192.168.1.23, 10.4.5.6
    EXPECT_EQ((std::vector<uint32_t>{0xC0A80117, 0x0A040506}), Found());
    EXPECT_FALSE(g_script.firstCallHadBuffer);
    // One call for the size and one for the rows.
    EXPECT_EQ(2, g_script.calls);
}

TEST_F(IpAddrTableTest, OnlyTheFirstRowsUpToTheCapacityAreExamined) {
    for (uint32_t i = 0; i < 12; ++i) g_script.rows.push_back(0xC0A80100 + i);
    // Rows 0 to 9 are examined and row 3 is dropped, leaving nine addresses that end with row 9,
    // 192.168.1.9. Refilling the gap from row 10 would give ten.
    g_script.rows[3] = 0x7F000001;  // leaves a gap, but rows 10 and 11 stay unread
    const std::vector<uint32_t> found = Found();
    ASSERT_EQ(9u, found.size());
    EXPECT_EQ(0xC0A80109u, found.back());
}

// A refusal ends the attempt after one call, while a buffer that stays too small is retried until
// the fifth call, so a growing table cannot loop forever.
TEST_F(IpAddrTableTest, FailuresGiveNoAddresses) {
    const struct {
        const char* what;
        DWORD failWith;
        int growEachCall;
        int calls;
    } cases[] = {
        {"call refused", ERROR_NOT_SUPPORTED, 0, 1},
        {"table grows at every call", NO_ERROR, 1, 5},
    };
    for (const auto& c : cases) {
        g_script = ScriptedTable();
        g_script.failWith = c.failWith;
        g_script.growEachCall = c.growEachCall;
        EXPECT_TRUE(Found().empty()) << c.what;
        EXPECT_EQ(c.calls, g_script.calls) << c.what;
    }
}

TEST_F(IpAddrTableTest, AnEmptyTableGivesNoAddresses) {
    EXPECT_TRUE(Found().empty());
}

TEST(IpAddrTableReal, TheMachineTableIsReadAndAppearsInTheDestinationList) {
    uint32_t addresses[10];
    const int count = GetLocalIPv4Addresses(addresses, 10);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 10);
    for (int i = 0; i < count; ++i) EXPECT_NE(0x7F000001u, ntohl(addresses[i]));

    // Cross-check against the platform's own answer.
    ULONG size = 0;
    ASSERT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetIpAddrTable(nullptr, &size, FALSE));
    // Whole DWORDs keep the table aligned, and the extra one covers a size that is not a multiple
    // of four.
    std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
    auto* table = reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
    ASSERT_EQ(static_cast<DWORD>(NO_ERROR), GetIpAddrTable(table, &size, FALSE));
    int expected = 0;
    for (DWORD i = 0; i < table->dwNumEntries && i < 10; ++i) {
        if (ntohl(table->table[i].dwAddr) != 0x7F000001) ++expected;
    }
    EXPECT_EQ(expected, count);
}

}  // namespace
