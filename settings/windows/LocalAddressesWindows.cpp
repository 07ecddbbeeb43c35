#include <cstddef>
#include <new>
#include <vector>

#include "settings/LocalAddresses.h"
#include "settings/windows/IpAddrTable.h"

namespace {

// The table may grow between the call that reports its size and the call
// that reads it; a few attempts cover that without looping for ever.
const int kMaxTableCalls = 5;

// Fills `buffer` with the address table; false when there is none.
bool ReadIpAddrTable(dxIpAddrTableFunction getTable, std::vector<DWORD>* buffer) {
    ULONG size = 0;
    for (int call = 0; call < kMaxTableCalls; ++call) {
        PMIB_IPADDRTABLE table =
            buffer->empty() ? nullptr : reinterpret_cast<PMIB_IPADDRTABLE>(buffer->data());
        const DWORD result = getTable(table, &size, FALSE);
        if (result == NO_ERROR) return table != nullptr;
        buffer->clear();
        if (result != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
        try {
            buffer->resize((size + sizeof(DWORD) - 1) / sizeof(DWORD));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    buffer->clear();
    return false;
}

}  // namespace

int GetLocalIPv4AddressesFrom(dxIpAddrTableFunction getTable, uint32_t* addresses,
                              unsigned capacity, uint32_t* netmasks) {
    std::vector<DWORD> buffer;  // DWORD storage keeps the table's rows aligned
    std::vector<uint32_t> column, masks;
    if (ReadIpAddrTable(getTable, &buffer)) {
        const MIB_IPADDRTABLE* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
        // Never trust a count larger than what fits in the bytes we were given.
        const size_t bytes = buffer.size() * sizeof(DWORD);
        const size_t fitting = (bytes - offsetof(MIB_IPADDRTABLE, table)) / sizeof(MIB_IPADDRROW);
        const size_t rows = table->dwNumEntries < fitting ? table->dwNumEntries : fitting;
        for (size_t i = 0; i < rows; ++i) {
            column.push_back(table->table[i].dwAddr);
            masks.push_back(table->table[i].dwMask);
        }
    }
    // Without a table this still zero-fills the caller's array.
    return SelectLocalAddresses(column.data(), static_cast<unsigned>(column.size()), addresses,
                                capacity, masks.data(), netmasks);
}

int GetLocalIPv4Addresses(uint32_t* addresses, unsigned capacity, uint32_t* netmasks) {
    return GetLocalIPv4AddressesFrom(GetIpAddrTable, addresses, capacity, netmasks);
}
