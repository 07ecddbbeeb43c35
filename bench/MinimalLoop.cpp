// The yardstick for the bridge benchmark: the least a program can do to bridge
// the interface to Art-Net. libusb and one UDP socket, one framed DMX exchange
// every 25 ms on absolute deadlines, and the same packets as the bridge (a
// burst of four on a change, one every 41 ticks otherwise) to 127.0.0.1:6454.
// No reconnects, no settings, no logs: it stops at the first failure.

#include <arpa/inet.h>
#include <libusb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

int main() {
    libusb_context* usb = nullptr;
    if (libusb_init(&usb) != 0) return 1;
    libusb_device_handle* device = libusb_open_device_with_vid_pid(usb, 0x1781, 0x0B42);
    if (device == nullptr || libusb_claim_interface(device, 0) != 0) return 1;
    libusb_control_transfer(device, 0x40, 1, 0, 0, nullptr, 0, 1000);  // start

    unsigned char frame[516] = {4, 0, 2, 0};  // the information request
    int n = 0;
    libusb_bulk_transfer(device, 0x02, frame, 4, &n, 1000);
    libusb_bulk_transfer(device, 0x81, frame, sizeof(frame), &n, 1000);

    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(6454);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned char packet[530] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14,
                                 0,   0,   0xFF, 0, 0x02, 0x00};
    unsigned char last[512] = {};
    unsigned refresh = 0;

    auto next = std::chrono::steady_clock::now();
    for (;;) {
        unsigned char out[516] = {0x04, 0x02, 0x00, 0x03};  // 516 bytes, command 0x300
        if (libusb_bulk_transfer(device, 0x02, out, sizeof(out), &n, 1000) != 0) return 1;
        unsigned char in[516];
        if (libusb_bulk_transfer(device, 0x81, in, sizeof(in), &n, 1000) != 0) return 1;
        if (n > 4 && std::memcmp(last, in + 4, n - 4) != 0) {
            std::memcpy(last, in + 4, n - 4);
            refresh = 43;
        }
        if (refresh >= 40) {
            std::memcpy(packet + 18, last, sizeof(last));
            sendto(udp, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
        refresh = refresh != 0 ? refresh - 1 : 40;
        next += std::chrono::milliseconds(25);
        std::this_thread::sleep_until(next);
    }
}
