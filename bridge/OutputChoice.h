#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bridge/SacnSink.h"
#include "net/UdpSocket.h"
#include "sacn/AddressPriority.h"

// Where a bridge's frames go, as one choice that a front end makes and hands
// to its engine: Art-Net to an address (or a host name) or to the nodes that
// want the universe, sACN to the universe's multicast group or to one
// address, or both protocols at once. The dialog's entries and the headless
// bridge's settings are each translated into this.
struct dxOutputChoice {
    enum class Artnet {
        None,     // no Art-Net
        Address,  // to `address`, a dotted quad or a host name
        Nodes,    // to the nodes that want the universe (Art-Net 4 discovery)
    };

    Artnet artnet = Artnet::None;
    std::string address;
    bool sacn = false;
    uint32_t sacnUnicast = 0;   // 0: the universe's multicast group
    uint16_t sacnUniverse = 0;  // 0: the Port-Address + 1
    dxMulticastOptions sacnSocket;
    dxSacnSink::Identity sacnIdentity;
    // The bridge's sync universe, named by every data packet (0: none), and
    // Force_Synchronization with it.
    uint16_t sacnSync = 0;
    bool sacnForceSync = true;
    // Per-address priorities (0xDD) beside the levels.
    bool hasAddressPriorities = false;
    dxAddressPriorities addressPriorities = {};
    // A backup sends only while its primary is not heard for this long;
    // zero: not a backup, it always sends.
    std::chrono::milliseconds backupTimeout{0};
    bool IsBackup() const { return backupTimeout.count() > 0; }
    // primary=: the one host whose streams are the backup's primary; 0: any
    // source that covers the backup's slots.
    uint32_t backupPrimary = 0;

    static dxOutputChoice ArtnetTo(const std::string& address) {
        dxOutputChoice c;
        c.artnet = Artnet::Address;
        c.address = address;
        return c;
    }
    static dxOutputChoice ArtnetNodes() {
        dxOutputChoice c;
        c.artnet = Artnet::Nodes;
        return c;
    }
    static dxOutputChoice SacnMulticast(const dxSacnSink::Identity& identity) {
        dxOutputChoice c;
        c.sacn = true;
        c.sacnIdentity = identity;
        return c;
    }
};
