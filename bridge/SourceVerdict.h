#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/SourceTable.h"
#include "sacn/AddressPriority.h"
#include "sacn/E131Packet.h"

// What this interface sends on its universe, as another source is judged
// against it.
struct dxOwnClaim {
    bool artnet = false;
    bool sacn = false;
    uint8_t priority = e131::kDefaultPriority;
    bool hasSlots = false;  // address-priority=
    dxAddressPriorities slots = {};
    dxCid cid = {};
    bool backup = false;
    // primary=: only streams from this host are the backup's primary; 0:
    // any source that covers the backup's own slots.
    uint32_t primary = 0;

    uint8_t SlotPriority(size_t slot) const { return hasSlots ? slots[slot] : priority; }
};

// Who another source is to this interface.
enum class dxSourceRole {
    Primary,  // the backup's primary
    Backup,   // another backup of the same primary
    Clone,    // sends sACN with this bridge's own CID
    Other,
};

// What receivers will likely make of it beside this interface.
enum class dxSourceOutcome {
    None,            // a role of the backup's, not a rival
    OursWins,        // our priority is higher on every slot both claim
    TheirsWin,       // theirs is higher on every slot both claim
    SplitBySlot,     // higher on some slots each, equal on none
    MergeOrFlicker,  // equal on slots both claim
    NoOverlap,       // per-address priority gives the slots apart
    Elsewhere,       // sACN known from discovery alone: its priority is not heard
    NodesMerge,      // Art-Net: nodes merge two sources
    ThirdDropped,    // Art-Net: a third source, one is dropped
};

struct dxSourceVerdict {
    dxSourceRole role = dxSourceRole::Other;
    dxSourceOutcome outcome = dxSourceOutcome::None;
    bool warn = false;  // told at warning priority
    // For the outcomes that compare priorities: the first slot both claim
    // where it was decided (0-based), with both priorities there.
    size_t slot = 0;
    uint8_t ours = 0, theirs = 0;
};

// Another source of the universe with what it is to this interface.
struct dxSourceReport {
    dxHeardSource source;
    dxSourceVerdict verdict;
};

// Whether a source's data counts as a backup's primary: the named host
// alone, or without one, a source whose priority for every slot the backup
// claims is at least the backup's own (reading 0xDD where it is sent).
// Art-Net has no priorities: any sender of the universe counts.
bool CountsAsPrimary(const dxOwnClaim& us, const dxHeardSource& source);

// `artnetSenders`: the other Art-Net sources of the universe that are not
// the backup's primary, as nodes count sources.
dxSourceVerdict JudgeSource(const dxOwnClaim& us, const dxHeardSource& source,
                            size_t artnetSenders);

// "primary", "backup", "clone", "other"
const char* RoleName(dxSourceRole role);
// In words, for every view: "receivers merge or flicker (both priority 100
// on slot 1)".
std::string OutcomeText(const dxSourceVerdict& verdict);
