#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET dxSocketHandle;
const dxSocketHandle dxNoSocket = INVALID_SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
typedef int dxSocketHandle;
const dxSocketHandle dxNoSocket = -1;
#endif

// Starts the system's socket layer once per process (Winsock needs it; POSIX
// does not). Returns false when sockets cannot be had at all.
bool StartSocketSystem();

void CloseSocket(dxSocketHandle socket);

// Sends one datagram to `address` (host byte order) and `port`, never
// waiting: 0 when it left whole, the system's error number when it was
// refused, -1 without a socket.
int SendDatagram(dxSocketHandle socket, uint32_t address, uint16_t port, const uint8_t* data,
                 size_t size);

// Why the last socket call of this thread failed: errno, or Winsock's code.
int LastSocketError();
// That reason in words.
std::string SocketErrorText(int error);
// Whether that reason is that no route leads to the destination.
bool IsNoRouteError(int error);

// A sockaddr_in for `address` (host byte order) and `port`.
sockaddr_in MakeSocketAddress(uint32_t address, uint16_t port);
