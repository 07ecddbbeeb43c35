/*
 * Holds the process's one lookup table, filled from PlatformDeviceLookup() during static
 * initialisation and swapped whole, by value, through ReplaceEntries.
 */
#include "usb/DeviceLookupApi.h"

namespace {

dxDeviceLookupApi g_deviceLookupApi;

}  // namespace

dxDeviceLookupApi::dxDeviceLookupApi() : m_entries(PlatformDeviceLookup()) {}

dxDeviceLookupApi& dxDeviceLookupApi::Instance() {
    return g_deviceLookupApi;
}

dxDeviceLookupEntries dxDeviceLookupApi::ReplaceEntries(const dxDeviceLookupEntries& entries) {
    const dxDeviceLookupEntries previous = m_entries;
    m_entries = entries;
    return previous;
}
