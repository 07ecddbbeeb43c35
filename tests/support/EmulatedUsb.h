#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

// The maker's DMX interface, emulated on a umockdev test bed: it appears in
// sysfs and /dev as a full-speed USB device 1781:0B42 with bulk OUT 0x02 and
// bulk IN 0x81, and answers usbfs ioctls, so real libusb talks to it. Every
// process that runs with the umockdev preload library and this bed's
// UMOCKDEV_DIR sees it, child processes included.
class EmulatedInterface {
  public:
    enum class Reply {
        Normal,       // framed replies as the interface gives them
        Silent,       // never answers: reads time out
        Short,        // 3-byte replies
        WrongLength,  // the length field claims two bytes more than sent
        WrongCode,    // the reply code lacks bit 14
        EmptyInfo,    // command 2 answers with no payload
    };

    // DMX values the interface reports from now on.
    void SetDmx(const std::vector<uint8_t>& values);
    void SetReply(Reply reply);
    // Cuts DMX replies to `slots` values (512 for a full frame).
    void SetDmxReplyLength(int slots);

    int VendorRequests() const;
    int DmxExchanges() const;
    // When each DMX exchange reached the interface, oldest first.
    std::vector<std::chrono::steady_clock::time_point> DmxExchangeTimes() const;
    std::vector<uint8_t> LastDmxOut() const;
    // When each DMX reply was handed back, with the levels of slots 1 and 2
    // it carried, oldest first: where the program's own share of a change's
    // way to the network starts.
    struct DmxReply {
        std::chrono::steady_clock::time_point at;
        uint8_t slot1;
        uint8_t slot2;
    };
    std::vector<DmxReply> DmxReplyTimes() const;

    // Called on umockdev's worker thread.
    bool HandleIoctl(void* client);
    void DropClient(void* client);

    // Fails every pending transfer and every later call, as an unplug does.
    void Disconnect();
    void Reconnect();

    ~EmulatedInterface();

  private:
    friend class EmulatedUsbBus;
    struct Urb;

    void CompleteWaitingReads();
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& request);

    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_dmx = std::vector<uint8_t>(512, 0);
    Reply m_reply = Reply::Normal;
    int m_dmxReplyLength = 512;
    bool m_gone = false;
    int m_vendorRequests = 0;
    int m_dmxExchanges = 0;
    std::vector<std::chrono::steady_clock::time_point> m_dmxExchangeTimes;
    std::vector<uint8_t> m_lastDmxOut;
    std::vector<DmxReply> m_dmxReplies;
    std::vector<std::vector<uint8_t>> m_pendingReplies;
    std::vector<Urb*> m_waitingReads;
    std::vector<Urb*> m_completed;
};

// A umockdev test bed with emulated interfaces on bus 1.
class EmulatedUsbBus {
  public:
    EmulatedUsbBus();
    ~EmulatedUsbBus();
    EmulatedUsbBus(const EmulatedUsbBus&) = delete;
    EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

    // How the interface lists its two endpoints: as bulk endpoints, as the
    // real one does, or as interrupt endpoints (an unusual layout, in which
    // the program finds no bulk pipe to choose).
    enum class Layout { Bulk, Interrupt };

    // Who an interface is and where it sits: its serial number (none when
    // empty), its port path ("1-1.2": bus 1, hub port 1, port 2; by default
    // "1-N" for the Nth interface) and so its bus.
    struct Identity {
        std::string serial;
        std::string portPath;
    };

    // Adds an interface at the next device number of its bus.
    EmulatedInterface& Plug(Layout layout = Layout::Bulk, const Identity& identity = Identity());
    EmulatedInterface& Plug(const Identity& identity) { return Plug(Layout::Bulk, identity); }
    // Takes interface `i` off the bus (uevent, sysfs and /dev) and fails its
    // transfers; Replug puts it back at the same place, ReplugAt at another
    // port, with the next device number there, as a real replug does.
    void Unplug(size_t i);
    void Replug(size_t i);
    void ReplugAt(size_t i, const std::string& portPath);

    // The bed's folder, for child processes (UMOCKDEV_DIR).
    std::string Directory() const;

    // True in a process that runs under the umockdev preload library.
    static bool InMockEnvironment();

  private:
    struct Slot;
    void AddToSysfs(Slot& slot);
    void PlaceAt(Slot& slot, const std::string& portPath);
    void Attach(Slot& slot);
    void Detach(Slot& slot);

    int m_nextDevice[128] = {};

    UMockdevTestbed* m_bed;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

// For test mains: re-runs this program under the umockdev preload library
// unless it already runs there. Returns only when it does.
void ReexecUnderUmockdev(int argc, char** argv);
