/*
 * Puts emulated DMX interfaces on a umockdev test bed and answers the usbfs ioctls that libusb
 * sends them. EmulatedUsbBus writes each device's sysfs entry and node and hooks an ioctl handler
 * to the node's path; the handler's signals lead to EmulatedInterface. There a submitted transfer
 * becomes an Urb that waits in m_waitingReads or m_completed until it is reaped or its client
 * vanishes. A bulk write goes through Answer, which may queue a reply frame, and
 * CompleteWaitingReads pairs queued replies with waiting reads. Each interface's mutex guards this
 * state, since ioctls arrive on umockdev's thread.
 */
#include "tests/support/EmulatedUsb.h"

// <sys/ioctl.h> must come before the usbfs header, which uses its macros.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

const uint8_t kOutPipe = 0x02;
const uint8_t kInPipe = 0x81;
// Set in the code of a well-formed reply: command 0x0300 is answered with 0x4300.
const uint16_t kReplyFlag = 0x4000;
const uint32_t kCapabilities = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

// Device, configuration, interface and two endpoint descriptors, as sysfs's
// "descriptors" file holds them.
const uint8_t kDescriptors[] = {
    18,   1,    0x00,     0x02, 0xFF, 0,    0, 64,   0x81,
    0x17, 0x42, 0x0B,     0x00, 0x01, 1,    2, 3,    1,   // device
    9,    2,    32,       0,    1,    1,    0, 0x80, 50,  // config
    9,    4,    0,        0,    2,    0xFF, 0, 0,    0,   // interface 0
    7,    5,    kOutPipe, 2,    64,   0,    0,            // bulk OUT
    7,    5,    kInPipe,  2,    64,   0,    0,            // bulk IN
};

// Builds a little-endian header of length and code, then the payload. The length counts the 4
// header bytes, so 512 values give 516, sent as 04 02. `lengthAdjust` changes only the length
// field, not the bytes sent: with 2 the same frame claims 518.
std::vector<uint8_t> ReplyFrame(uint16_t code, const std::vector<uint8_t>& payload,
                                int lengthAdjust = 0) {
    const int length = static_cast<int>(payload.size()) + 4;
    std::vector<uint8_t> frame(length);
    frame[0] = (length + lengthAdjust) & 0xFF;
    frame[1] = ((length + lengthAdjust) >> 8) & 0xFF;
    frame[2] = code & 0xFF;
    frame[3] = code >> 8;
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

// The device-information payload: identification values, memory base and
// a version text "DMX Interface 12.34".
std::vector<uint8_t> DeviceInformation() {
    std::vector<uint8_t> info(192, 0);
    const uint8_t fields[] = {0x42, 0x0B, 0x01, 0x00, 0,    0,    0,    0,
                              0x00, 0x00, 0x20, 0x00, 0x78, 0x56, 0x34, 0x12};
    std::memcpy(info.data() + 16, fields, sizeof(fields));
    const char version[] = "DMX Interface 12.34";
    // The text goes in without its terminator; the zeros that already fill the payload end it.
    std::memcpy(info.data() + 64, version, sizeof(version) - 1);
    return info;
}

// Follows the pointer stored at `offset` in `data` and gives a local copy of `length` bytes of the
// client's memory, or null when that fails. The caller owns the reference and must unref it.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, size_t offset, size_t length) {
    return umockdev_ioctl_data_resolve(data, offset, length, nullptr);
}

gboolean OnHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedInterface*>(self)->HandleIoctl(client);
}

void OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<EmulatedInterface*>(self)->DropClient(client);
}

}  // namespace

// One submitted transfer, from SUBMITURB until it is reaped. It owns a reference to both data
// blocks and sits in one list at a time, so whoever takes it out of a list must move it to the
// other or delete it.
struct EmulatedInterface::Urb {
    void* client;
    UMockdevIoctlData* data;    // the usbdevfs_urb, a local copy of the client's
    UMockdevIoctlData* buffer;  // its data buffer, or null
    usbdevfs_urb* Get() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
    // Writes the outcome into the local copy only. `status` is 0 or a negative errno, as the
    // kernel reports it in a URB.
    void Finish(int status, int actualLength) {
        Get()->status = status;
        Get()->actual_length = actualLength;
    }
    ~Urb() {
        if (buffer) g_object_unref(buffer);
        g_object_unref(data);
    }
};

// Takes no lock, so no ioctl may still be running here; EmulatedUsbBus detaches its handlers
// before it frees the slots.
EmulatedInterface::~EmulatedInterface() {
    for (Urb* u : m_waitingReads) delete u;
    for (Urb* u : m_completed) delete u;
}

void EmulatedInterface::SetDmx(const std::vector<uint8_t>& values) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dmx = values;
    // Keeps m_dmx at exactly 512 values, padding with zeros or cutting, because Answer copies up
    // to 512 of them without a check of its own.
    m_dmx.resize(512, 0);
}

void EmulatedInterface::SetReply(Reply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = reply;
}

void EmulatedInterface::SetDmxReplyLength(int slots) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clamped to 0-512 so that the range Answer takes from m_dmx stays inside it: -1 becomes 0 and
    // 600 becomes 512.
    m_dmxReplyLength = std::min(std::max(slots, 0), 512);
}

int EmulatedInterface::VendorRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vendorRequests;
}

int EmulatedInterface::DmxExchanges() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dmxExchanges;
}

std::vector<std::chrono::steady_clock::time_point> EmulatedInterface::DmxExchangeTimes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dmxExchangeTimes;
}

std::vector<EmulatedInterface::DmxReply> EmulatedInterface::DmxReplyTimes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dmxReplies;
}

std::vector<uint8_t> EmulatedInterface::LastDmxOut() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastDmxOut;
}

// Waiting reads stay listed here; the client's next reap ends them with ESHUTDOWN. Queued replies
// are dropped so that none from before the unplug reaches a read after Reconnect.
void EmulatedInterface::Disconnect() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gone = true;
    m_pendingReplies.clear();
}

void EmulatedInterface::Reconnect() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gone = false;
}

// Frees what a vanished client left behind, since nobody will reap it. Queued replies carry no
// client, so all of them go; otherwise the next client's first read would get an answer to someone
// else's command.
void EmulatedInterface::DropClient(void* client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::vector<Urb*>* list : {&m_waitingReads, &m_completed}) {
        for (auto it = list->begin(); it != list->end();) {
            if ((*it)->client == client) {
                delete *it;
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
    m_pendingReplies.clear();
}

// The interface's side of one framed command (called with the lock held).
std::vector<uint8_t> EmulatedInterface::Answer(const std::vector<uint8_t>& request) {
    // Without a full 4-byte header there is no code to answer, so the command gets no reply. The
    // header's length field is not compared with the bytes received.
    if (request.size() < 4) return {};
    const uint16_t code = static_cast<uint16_t>(request[2] | (request[3] << 8));
    std::vector<uint8_t> payload;
    if (code == 0x0002) {
        if (m_reply != Reply::EmptyInfo) payload = DeviceInformation();
    } else if (code == 0x0300) {
        // Counted before the reply mode is looked at, so an exchange shows in the counters even
        // when the reply is silent, short or malformed.
        ++m_dmxExchanges;
        m_dmxExchangeTimes.push_back(std::chrono::steady_clock::now());
        m_lastDmxOut.assign(request.begin() + 4, request.end());
        payload.assign(m_dmx.begin(), m_dmx.begin() + m_dmxReplyLength);
    }
    // A code other than the two above still gets a framed reply, with an empty payload. EmptyInfo
    // takes the default branch too: it only left out the payload of command 2.
    switch (m_reply) {
        case Reply::Silent:
            return {};
        case Reply::Short:
            return {0x03, 0x00, 0x00};
        case Reply::WrongLength:
            return ReplyFrame(code | kReplyFlag, payload, 2);
        case Reply::WrongCode:
            return ReplyFrame(code, payload);
        default:
            return ReplyFrame(code | kReplyFlag, payload);
    }
}

// Matches the oldest read with the oldest reply until either list runs out. It has to run after
// each addition to either list, and with the lock held.
void EmulatedInterface::CompleteWaitingReads() {
    while (!m_waitingReads.empty() && !m_pendingReplies.empty()) {
        Urb* urb = m_waitingReads.front();
        m_waitingReads.erase(m_waitingReads.begin());
        const std::vector<uint8_t> reply = m_pendingReplies.front();
        m_pendingReplies.erase(m_pendingReplies.begin());
        // One reply serves one read: what does not fit the read's buffer is lost, not kept for the
        // next. A 516-byte reply to a 64-byte read delivers 64 bytes.
        const int n = std::min<int>(static_cast<int>(reply.size()), urb->Get()->buffer_length);
        if (n > 0) std::memcpy(urb->buffer->data, reply.data(), n);
        urb->Finish(0, n);
        m_completed.push_back(urb);
        // Bytes 00 43 are code 0x4300 in little-endian order, the flagged answer to 0x0300. A
        // WrongCode reply carries 00 03 and is therefore not recorded, nor is one without any DMX
        // value.
        const bool dmxReply = reply.size() > 4 && reply[2] == 0x00 && reply[3] == 0x43;
        if (dmxReply) {
            const uint8_t slot2 = reply.size() > 5 ? reply[5] : 0;
            m_dmxReplies.push_back({std::chrono::steady_clock::now(), reply[4], slot2});
        }
    }
}

// Returns true on every path, which tells umockdev that the request was dealt with; each path
// therefore has to complete the client exactly once. The lock is held throughout, except during
// the pause before EAGAIN.
bool EmulatedInterface::HandleIoctl(void* c) {
    UMockdevIoctlClient* client = static_cast<UMockdevIoctlClient*>(c);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::unique_lock<std::mutex> lock(m_mutex);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = Resolve(arg, 0, sizeof(uint32_t));
            if (caps == nullptr) {
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return true;
            }
            std::memcpy(caps->data, &kCapabilities, sizeof(kCapabilities));
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(caps);
            return true;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            umockdev_ioctl_client_complete(client, m_gone ? -1 : 0, m_gone ? ENODEV : 0);
            return true;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:  // disconnect or reconnect a kernel driver
            umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver bound
            return true;
        case USBDEVFS_SUBMITURB: {
            if (m_gone) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
                return true;
            }
            // The argument is a pointer to the client's usbdevfs_urb; this copies the structure it
            // points to.
            UMockdevIoctlData* data = Resolve(arg, 0, sizeof(usbdevfs_urb));
            if (data == nullptr) {
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return true;
            }
            // From here the Urb owns `data`, so deleting it on a failure below also releases the
            // copy.
            Urb* urb = new Urb{client, data, nullptr};
            usbdevfs_urb* u = urb->Get();
            if (u->buffer_length > 0) {
                // The copied structure still holds the client's buffer address; resolving it
                // brings the buffer's contents over. A zero-length transfer keeps a null buffer.
                urb->buffer = Resolve(urb->data, offsetof(usbdevfs_urb, buffer), u->buffer_length);
                if (urb->buffer == nullptr) {
                    delete urb;
                    umockdev_ioctl_client_complete(client, -1, EFAULT);
                    return true;
                }
            }
            const uint8_t* bytes = urb->buffer ? urb->buffer->data : nullptr;
            // In a usbfs control transfer the buffer starts with the 8-byte setup packet, and any
            // data follows at offset 8.
            if (u->type == USBDEVFS_URB_TYPE_CONTROL && bytes && u->buffer_length >= 8) {
                const uint8_t requestType = bytes[0], bRequest = bytes[1];
                if (requestType == 0x40 && bRequest == 1) {
                    ++m_vendorRequests;
                    urb->Finish(0, 0);
                } else if (requestType == 0xC0 && bRequest == 2 && u->buffer_length >= 10) {
                    urb->buffer->data[8] = 0x01;
                    urb->buffer->data[9] = 0x00;
                    urb->Finish(0, 2);
                } else {
                    urb->Finish(-EPIPE, 0);  // stall
                }
                m_completed.push_back(urb);
            } else if (u->type == USBDEVFS_URB_TYPE_BULK && u->endpoint == kOutPipe) {
                // Each bulk OUT transfer is taken as one whole command; a command split over
                // several transfers is not put together.
                const std::vector<uint8_t> frame(bytes, bytes + u->buffer_length);
                const std::vector<uint8_t> reply = Answer(frame);
                // An empty answer must not be queued: it would complete a read with 0 bytes, while
                // a silent interface has to leave the read waiting.
                if (!reply.empty()) m_pendingReplies.push_back(reply);
                urb->Finish(0, u->buffer_length);
                // Listed before the reads are completed, so the client reaps its write ahead of
                // the reply to it.
                m_completed.push_back(urb);
                CompleteWaitingReads();
            } else if (u->type == USBDEVFS_URB_TYPE_BULK && u->endpoint == kInPipe) {
                // The reply may already be queued, in which case the read completes at once.
                // Otherwise it waits for a later command, a discard or an unplug.
                m_waitingReads.push_back(urb);
                CompleteWaitingReads();
            } else {
                urb->Finish(-EPIPE, 0);
                m_completed.push_back(urb);
            }
            // Only the submission succeeds here. The transfer's own result, a stall included,
            // reaches the client when it reaps the URB.
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_DISCARDURB: {
            // The client names a URB by its address in its own memory, so the search compares
            // client addresses and not the local copies.
            const gulong address = *reinterpret_cast<gulong*>(arg->data);
            auto it = std::find_if(m_waitingReads.begin(), m_waitingReads.end(),
                                   [&](Urb* u) { return u->data->client_addr == address; });
            if (it == m_waitingReads.end()) {
                // A transfer that has already completed can no longer be cancelled; the client
                // finds it with its next reap.
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return true;
            }
            (*it)->Finish(-ENOENT, 0);
            // A cancelled read still goes through the completed list, because the client has to
            // reap it to learn that it ended.
            m_completed.push_back(*it);
            m_waitingReads.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            if (m_gone) {
                // An unplug ends every transfer still waiting for the device.
                for (auto it = m_waitingReads.begin(); it != m_waitingReads.end();) {
                    if ((*it)->client != client) {
                        ++it;
                        continue;
                    }
                    (*it)->Finish(-ESHUTDOWN, 0);
                    m_completed.push_back(*it);
                    it = m_waitingReads.erase(it);
                }
            }
            // Takes this client's oldest completed transfer. After an unplug these are handed out
            // first, and ENODEV follows once none is left.
            auto it = std::find_if(m_completed.begin(), m_completed.end(),
                                   [&](Urb* u) { return u->client == client; });
            if (it != m_completed.end()) {
                Urb* urb = *it;
                m_completed.erase(it);
                UMockdevIoctlData* slot = Resolve(arg, 0, sizeof(void*));
                if (slot == nullptr) {
                    // The client's memory could not be read (it is going away).
                    umockdev_ioctl_client_complete(client, -1, EFAULT);
                    delete urb;
                    return true;
                }
                // Stores the URB in the client's result pointer, which is how the client learns
                // which of its transfers ended.
                umockdev_ioctl_data_set_ptr(slot, 0, urb->data);
                umockdev_ioctl_client_complete(client, 0, 0);
                g_object_unref(slot);
                delete urb;  // the reply keeps its own references until it is sent
                return true;
            }
            if (m_gone) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
                return true;
            }
            // libusb polls for completions in a loop; answering "try again" a
            // little late keeps it from spinning at full speed.
            lock.unlock();
            // The pause runs without the mutex, so the test's calls, such as SetDmx, need not wait
            // for it.
            usleep(1000);
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        default:
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return true;
    }
}

// An interface with its place on the bed. `number` is one less than the device number shown in
// sysfs and in the node's name. The handler's signals hold a pointer to `device`, so a Slot must
// not move in memory while attached.
struct EmulatedUsbBus::Slot {
    EmulatedInterface device;
    UMockdevIoctlBase* handler = nullptr;
    std::string name, devnode, syspath, serial;
    int bus = 1, number = 0;
    EmulatedUsbBus::Layout layout = EmulatedUsbBus::Layout::Bulk;
};

EmulatedUsbBus::EmulatedUsbBus() : m_bed(umockdev_testbed_new()) {}

// Handlers are detached and released before the slots go, because their signals point into the
// slots' devices.
EmulatedUsbBus::~EmulatedUsbBus() {
    for (auto& slot : m_slots) {
        umockdev_testbed_detach_ioctl(m_bed, slot->devnode.c_str(), nullptr);
        g_object_unref(slot->handler);
    }
    g_object_unref(m_bed);
    m_slots.clear();
}

std::string EmulatedUsbBus::Directory() const {
    // The returned string belongs to the caller, so it is copied and then freed.
    gchar* dir = umockdev_testbed_get_root_dir(m_bed);
    std::string result = dir;
    g_free(dir);
    return result;
}

bool EmulatedUsbBus::InMockEnvironment() {
    // umockdev's own check looks at /sys, which is only redirected once a test
    // bed exists; ask whether the preload library is loaded instead.
    void* preload = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (preload == nullptr) return false;
    dlclose(preload);
    return true;
}

// Also serves Replug, so it relies only on what PlaceAt and Plug stored in the slot and can run
// again after Detach.
void EmulatedUsbBus::AddToSysfs(Slot& slot) {
    const std::string busnum = std::to_string(slot.bus) + "\n";
    const std::string devnum = std::to_string(slot.number + 1) + "\n";
    // USB device nodes have major 189 and 128 minors per bus. The first device on bus 1 has
    // `number` 1: device number 2, minor 1. On bus 2 it gets minor 129.
    const std::string minor = "189:" + std::to_string((slot.bus - 1) * 128 + slot.number);
    char busText[8];
    snprintf(busText, sizeof(busText), "%03d", slot.bus);
    gchar* path = umockdev_testbed_add_device(
        m_bed, "usb", slot.name.c_str(), nullptr,
        // attributes
        "busnum", busnum.c_str(), "devnum", devnum.c_str(), "speed", "12\n", "idVendor", "1781\n",
        "idProduct", "0b42\n", "bConfigurationValue", "1\n", "bNumConfigurations", "1\n", "dev",
        minor.c_str(), nullptr,
        // properties
        "DEVNAME", slot.devnode.c_str(), "DEVTYPE", "usb_device", "BUSNUM", busText, "DEVNUM",
        slot.devnode.substr(slot.devnode.size() - 3).c_str(), "PRODUCT", "1781/b42/100", nullptr);
    slot.syspath = path;
    g_free(path);
    if (!slot.serial.empty()) {
        umockdev_testbed_set_attribute(m_bed, slot.syspath.c_str(), "serial",
                                       (slot.serial + "\n").c_str());
    }
    std::vector<uint8_t> descriptors(kDescriptors, kDescriptors + sizeof(kDescriptors));
    // The table is 50 bytes long and ends with two 7-byte endpoint descriptors, at 36 and 43.
    // Their attribute byte is at offset 3, so the indexes come to 39 and 46. Endpoints added or
    // reordered in the table would shift them.
    if (slot.layout == Layout::Interrupt) {
        // The two endpoints' bmAttributes: interrupt instead of bulk.
        descriptors[sizeof(kDescriptors) - 11] = 3;
        descriptors[sizeof(kDescriptors) - 4] = 3;
    }
    umockdev_testbed_set_attribute_binary(m_bed, slot.syspath.c_str(), "descriptors",
                                          descriptors.data(), descriptors.size());

    // Adding a device makes no node in /dev; usbfs nodes are plain files
    // there, and opening one reaches the ioctl handler attached to its path.
    const std::string node = Directory() + slot.devnode;
    g_mkdir_with_parents(node.substr(0, node.rfind('/')).c_str(), 0755);
    g_file_set_contents(node.c_str(), "", 0, nullptr);
}

// The port path names the sysfs device and gives the bus; the device
// number is the bus's next one.
void EmulatedUsbBus::PlaceAt(Slot& slot, const std::string& portPath) {
    slot.name = portPath;
    // atoi stops at the dash, so "2-1.3" gives bus 2. The clamp keeps the bus a valid index into
    // the 128 entries of m_nextDevice.
    slot.bus = std::max(1, std::min(127, atoi(portPath.c_str())));
    // Numbers only go up and are not reused. The first device on bus 2 gets 1 and the node
    // /dev/bus/usb/002/002.
    slot.number = ++m_nextDevice[slot.bus];
    char devnode[32];
    snprintf(devnode, sizeof(devnode), "/dev/bus/usb/%03d/%03d", slot.bus, slot.number + 1);
    slot.devnode = devnode;
}

void EmulatedUsbBus::Attach(Slot& slot) {
    // The handler is attached before the device shows up in sysfs, so a client that finds it there
    // can already reach it.
    slot.handler = umockdev_ioctl_base_new();
    g_signal_connect(slot.handler, "handle-ioctl", G_CALLBACK(OnHandleIoctl), &slot.device);
    g_signal_connect(slot.handler, "client-vanished", G_CALLBACK(OnClientVanished), &slot.device);
    umockdev_testbed_attach_ioctl(m_bed, slot.devnode.c_str(), slot.handler, nullptr);
    AddToSysfs(slot);
}

// Leaves the ioctl handler attached: a client that still has the node open gets ENODEV from it,
// and Replug can use it again.
void EmulatedUsbBus::Detach(Slot& slot) {
    umockdev_testbed_uevent(m_bed, slot.syspath.c_str(), "remove");
    umockdev_testbed_remove_device(m_bed, slot.syspath.c_str());
}

// The reference returned stays valid when more interfaces are plugged in, since the vector holds
// pointers and the slots themselves do not move.
EmulatedInterface& EmulatedUsbBus::Plug(Layout layout, const Identity& identity) {
    std::unique_ptr<Slot> slot(new Slot);
    slot->layout = layout;
    slot->serial = identity.serial;
    PlaceAt(*slot, identity.portPath.empty() ? "1-" + std::to_string(m_slots.size() + 1)
                                             : identity.portPath);
    Attach(*slot);
    m_slots.push_back(std::move(slot));
    return m_slots.back()->device;
}

void EmulatedUsbBus::Unplug(size_t i) {
    Slot& slot = *m_slots.at(i);
    // Comes before the uevent, so transfers already fail when a client hears of the removal.
    slot.device.Disconnect();
    Detach(slot);
}

void EmulatedUsbBus::Replug(size_t i) {
    Slot& slot = *m_slots.at(i);
    slot.device.Reconnect();
    AddToSysfs(slot);
}

// Expects Unplug to have run, as it does not remove the old sysfs entry itself. The old handler
// must be detached before PlaceAt overwrites the path it is attached to.
void EmulatedUsbBus::ReplugAt(size_t i, const std::string& portPath) {
    Slot& slot = *m_slots.at(i);
    umockdev_testbed_detach_ioctl(m_bed, slot.devnode.c_str(), nullptr);
    g_object_unref(slot.handler);
    PlaceAt(slot, portPath);
    slot.device.Reconnect();
    Attach(slot);
}

void ReexecUnderUmockdev(int argc, char** argv) {
    (void)argc;
    if (EmulatedUsbBus::InMockEnvironment()) return;
    // The variable survives the exec. Finding it set without the library loaded means the re-run
    // did not help, and stopping here prevents an endless loop of re-runs.
    if (getenv("VELDRIN_UMOCKDEV_REEXEC") != nullptr) {
        fprintf(stderr, "the umockdev preload library did not load\n");
        exit(1);
    }
    setenv("VELDRIN_UMOCKDEV_REEXEC", "1", 1);
    std::string preload = "libumockdev-preload.so.0";
    // Libraries already listed are kept, after umockdev's own.
    if (const char* existing = getenv("LD_PRELOAD")) preload += std::string(":") + existing;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    // The sanitizer runtime wants to come first; the preload library must.
    std::string asan = "verify_asan_link_order=0";
    if (const char* existing = getenv("ASAN_OPTIONS")) asan = std::string(existing) + ":" + asan;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Reached only when execv fails, since on success it does not return.
    perror("execv");
    exit(1);
}
