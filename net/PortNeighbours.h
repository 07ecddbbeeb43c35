#pragma once

#include <cstdint>
#include <string>

// Sockets of other programs on this machine bound to a UDP port that this
// program listens on. They share it where both allow it, and then the system
// gives each unicast datagram to one of them only: what was meant for this
// program may reach the other. Linux only (from /proc); elsewhere -1.
int OtherSocketsOnUdpPort(uint16_t port);

// The same, read from texts in the form of /proc/net/udp and of this
// program's socket inodes (one a line): for tests.
int OtherSocketsOnUdpPort(uint16_t port, const std::string& procNetUdp,
                          const std::string& ownInodes);
