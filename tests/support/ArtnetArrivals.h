#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/support/UdpReceiver.h"

// Datagrams as they arrive at a receiver, with their arrival times, and the
// check of one ArtDmx packet: what the end-to-end tests of both programs see.
struct ArtnetArrival {
    std::chrono::steady_clock::time_point at;
    std::vector<uint8_t> bytes;
};

// Everything that arrives within `ms`.
std::vector<ArtnetArrival> CollectArrivals(UdpReceiver& receiver, int ms);

// Waits up to `ms` for one datagram.
bool WaitForArrival(UdpReceiver& receiver, int ms, ArtnetArrival* arrival);

double Seconds(std::chrono::steady_clock::duration d);

// A full 530-byte ArtDmx packet on `universe` carrying `dmx`.
void ExpectArtDmx(const ArtnetArrival& a, uint8_t universe, const std::vector<uint8_t>& dmx);
