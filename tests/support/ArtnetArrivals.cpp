/*
 * Gathers datagrams from a receiver, stamping each with the steady clock just after it is
 * received, and checks the layout of an ArtDmx packet.
 */
#include "tests/support/ArtnetArrivals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

typedef std::chrono::steady_clock Clock;

std::vector<ArtnetArrival> CollectArrivals(UdpReceiver& receiver, int ms) {
    std::vector<ArtnetArrival> all;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    std::vector<uint8_t> datagram;
    while (Clock::now() < end) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        // The remaining time is cut to whole milliseconds and may be 0 or even negative by now;
        // the wait is kept at 1 ms or more.
        if (receiver.Receive(&datagram, std::max(left, 1))) all.push_back({Clock::now(), datagram});
    }
    return all;
}

bool WaitForArrival(UdpReceiver& receiver, int ms, ArtnetArrival* arrival) {
    std::vector<uint8_t> datagram;
    if (!receiver.Receive(&datagram, ms)) return false;
    *arrival = {Clock::now(), datagram};
    return true;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void ExpectArtDmx(const ArtnetArrival& a, uint8_t universe, const std::vector<uint8_t>& dmx) {
    // Fatal, because the offsets below need the full size: 18 header bytes and 512 channels.
    ASSERT_EQ(530u, a.bytes.size());
    EXPECT_EQ(0, std::memcmp(a.bytes.data(), "Art-Net\0", 8));
    EXPECT_EQ(universe, a.bytes[14]);
    EXPECT_EQ(dmx, std::vector<uint8_t>(a.bytes.begin() + 18, a.bytes.end()));
}
