/*
 * Judges another source of the universe against what this interface sends, and puts the result in
 * words. JudgeSource settles the role first, in a fixed order, and only a source without a special
 * role gets an outcome; sACN data is compared slot by slot, while Art-Net depends on the number of
 * senders. CountsAsPrimary uses the same primary rule but also requires data. The functions keep
 * no state, so the answer depends on the arguments alone.
 */
#include "bridge/SourceVerdict.h"

#include <cstdio>

namespace {

bool IsSacn(const dxHeardSource& s) {
    return s.protocol == dxHeardSource::Protocol::Sacn;
}

// Slot by slot where both claim it (priority above 0 on both sides).
dxSourceVerdict ComparePriorities(const dxOwnClaim& us, const dxHeardSource& them) {
    dxSourceVerdict v;
    bool anyOverlap = false, oursHigher = false, theirsHigher = false, equal = false;
    size_t firstEqual = 0, firstOverlap = 0;
    for (size_t slot = 0; slot < 512; ++slot) {
        const uint8_t ours = us.SlotPriority(slot), theirs = them.SlotPriority(slot);
        if (ours == 0 || theirs == 0) continue;
        if (!anyOverlap) firstOverlap = slot;
        anyOverlap = true;
        if (ours == theirs && !equal) {
            equal = true;
            firstEqual = slot;
        }
        oursHigher |= ours > theirs;
        theirsHigher |= theirs > ours;
    }
    if (!anyOverlap) {
        v.outcome = dxSourceOutcome::NoOverlap;
        return v;
    }
    v.slot = equal ? firstEqual : firstOverlap;
    v.ours = us.SlotPriority(v.slot);
    v.theirs = them.SlotPriority(v.slot);
    if (equal) {
        v.outcome = dxSourceOutcome::MergeOrFlicker;
        v.warn = true;
    } else if (oursHigher && theirsHigher) {
        // Equality is ruled out by now, so each shared slot set one of the two flags; the last
        // branch is left with exactly one of them.
        v.outcome = dxSourceOutcome::SplitBySlot;
    } else {
        v.outcome = oursHigher ? dxSourceOutcome::OursWins : dxSourceOutcome::TheirsWin;
    }
    return v;
}

// The backup's primary by its rule, whether or not its data reaches us
// now (a primary box whose Art-Net node still answers polls).
bool IsThePrimary(const dxOwnClaim& us, const dxHeardSource& source) {
    if (!us.backup) return false;
    // A named primary is decided by address alone, whatever its protocol or priority.
    if (us.primary != 0) return source.address == us.primary;
    // Art-Net entries carry priority 0, so they would fail the comparison below on any slot we
    // claim.
    if (!IsSacn(source)) return true;
    for (size_t slot = 0; slot < 512; ++slot) {
        const uint8_t ours = us.SlotPriority(slot);
        // Slots we leave at 0 do not matter, and equality is enough: against our 100, a source at
        // 100 qualifies and one at 99 on a single slot does not.
        if (ours != 0 && source.SlotPriority(slot) < ours) return false;
    }
    return true;
}

}  // namespace

bool CountsAsPrimary(const dxOwnClaim& us, const dxHeardSource& source) {
    return source.sendsData && IsThePrimary(us, source);
}

dxSourceVerdict JudgeSource(const dxOwnClaim& us, const dxHeardSource& source,
                            size_t artnetSenders) {
    dxSourceVerdict v;
    if (IsSacn(source) && source.cid == us.cid) {
        v.role = dxSourceRole::Clone;
        return v;
    }
    // Must come before the primary test, as another backup's priorities can satisfy that rule too.
    if (source.otherBackup) {
        v.role = dxSourceRole::Backup;
        return v;
    }
    if (IsThePrimary(us, source)) {
        v.role = dxSourceRole::Primary;
        return v;
    }
    // A source known only from discovery still has priority 0, which ComparePriorities would
    // report as no overlap.
    if (IsSacn(source) && !source.sendsData) {
        v.outcome = dxSourceOutcome::Elsewhere;
        return v;
    }
    if (IsSacn(source)) return ComparePriorities(us, source);
    // Nodes merge two sources of a Port-Address (HTP) and drop a third:
    // this interface is one of them.
    v.outcome = artnetSenders >= 2 ? dxSourceOutcome::ThirdDropped : dxSourceOutcome::NodesMerge;
    v.warn = true;
    return v;
}

const char* RoleName(dxSourceRole role) {
    switch (role) {
        case dxSourceRole::Primary:
            return "primary";
        case dxSourceRole::Backup:
            return "backup";
        case dxSourceRole::Clone:
            return "clone";
        case dxSourceRole::Other:
            break;
    }
    return "other";
}

std::string OutcomeText(const dxSourceVerdict& v) {
    char slot[96];
    // Built up front for the three outcomes that quote it. Slots are 0-based inside and shown from
    // 1: theirs 120, ours 100 and slot 0 give "120 against our 100 on slot 1".
    std::snprintf(slot, sizeof(slot), "%u against our %u on slot %u", v.theirs, v.ours,
                  static_cast<unsigned>(v.slot + 1));
    // The role goes first because JudgeSource leaves the outcome at None for every role but Other.
    switch (v.role) {
        case dxSourceRole::Primary:
            return "our primary: we stand by while it sends";
        case dxSourceRole::Backup:
            return "another backup of our primary: the lower address sends";
        case dxSourceRole::Clone:
            return "sends with this bridge's sACN identity (CID)";
        case dxSourceRole::Other:
            break;
    }
    switch (v.outcome) {
        case dxSourceOutcome::OursWins:
            return std::string("ours wins (priority ") + slot + ")";
        case dxSourceOutcome::TheirsWin:
            return std::string("receivers take theirs (priority ") + slot + ")";
        case dxSourceOutcome::SplitBySlot:
            return "receivers take each slot from the higher priority";
        case dxSourceOutcome::MergeOrFlicker:
            return std::string("receivers merge or flicker (priority ") + slot + ")";
        case dxSourceOutcome::NoOverlap:
            return "no overlap (per-address priority)";
        case dxSourceOutcome::Elsewhere:
            return "sends the universe elsewhere (named by its discovery; its priority unheard)";
        case dxSourceOutcome::NodesMerge:
            return "nodes merge the two; a third source is dropped";
        case dxSourceOutcome::ThirdDropped:
            return "a third Art-Net source: nodes merge two and drop one";
        case dxSourceOutcome::None:
            break;
    }
    return "";
}
