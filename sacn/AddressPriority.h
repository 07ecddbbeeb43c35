#pragma once

#include <array>
#include <cstdint>
#include <string>

// Per-address priority (E1.31 START code 0xDD): one priority for each of the
// 512 slots, so that a desk owns only the slots it drives. A receiver takes
// each slot from the source with the highest priority for it; 0 means "not
// mine".
typedef std::array<uint8_t, 512> dxAddressPriorities;

// Reads "1-96:150,97-512:0": ranges of slots (1-512, or one slot) with a
// priority of 0-200 each, separated by commas; slots not named are 0. False,
// with what was wrong, for anything else, a slot named twice among it.
bool ParseAddressPriorities(const std::string& text, dxAddressPriorities* priorities,
                            std::string* error);

// The priorities in short, the same form: runs of one priority, slots at 0
// left out ("1-96:150"); "1-512:0" when every slot is 0.
std::string AddressPrioritiesText(const dxAddressPriorities& priorities);
