// address-priority= as it is written and as the views show it.

#include <gtest/gtest.h>

#include "sacn/AddressPriority.h"

namespace {

// Slots count from 1 in the text and from 0 in the array, so "1-96" fills p[0] to p[95].
TEST(AddressPriorityTest, RangesOfSlotsWithAPriorityEachTheRestZero) {
    dxAddressPriorities p;
    std::string error;
    ASSERT_TRUE(ParseAddressPriorities("1-96:150,97-512:0", &p, &error)) << error;
    EXPECT_EQ(150, p[0]);
    EXPECT_EQ(150, p[95]);
    EXPECT_EQ(0, p[96]);
    EXPECT_EQ(0, p[511]);
    // Slots at zero are left out of the text, as they are the default. Only when all are zero is a
    // range written for them, "1-512:0", so the text is never empty.
    EXPECT_EQ("1-96:150", AddressPrioritiesText(p));

    ASSERT_TRUE(ParseAddressPriorities("7:200,10-11:1,512:100", &p, &error)) << error;
    // This slot had 150 from the parse before; zero shows that a new text replaces all the slots.
    EXPECT_EQ(0, p[5]);
    EXPECT_EQ(200, p[6]);
    EXPECT_EQ(1, p[10]);
    EXPECT_EQ(100, p[511]);
    EXPECT_EQ("7:200,10-11:1,512:100", AddressPrioritiesText(p));

    ASSERT_TRUE(ParseAddressPriorities("1-512:0", &p, &error));
    EXPECT_EQ("1-512:0", AddressPrioritiesText(p));
}

// The reason is looked for inside the message, so its other wording may change. In the overlap
// case the ranges 1-96 and 90-100 first meet at slot 90, the one named.
TEST(AddressPriorityTest, WhatIsRefusedSaysWhy) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"1-96:201", "a priority is 0 to 200"}, {"1-96:150,90-100:10", "names slot 90 twice"},
        {"0-10:100", "ranges of slots"},        {"1-513:100", "ranges of slots"},
        {"20-10:100", "ranges of slots"},       {"1-96", "ranges of slots"},
        {"1-96:150,", "ranges of slots"},       {"", "ranges of slots"},
        {"1-96:-1", "ranges of slots"},         {" 1-96:150", "ranges of slots"},
    };
    for (const auto& c : cases) {
        dxAddressPriorities p = {};
        // A marker to show that a refused text leaves the caller's values alone.
        p[0] = 42;
        std::string error;
        EXPECT_FALSE(ParseAddressPriorities(c.text, &p, &error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.why)) << c.text << ": " << error;
        EXPECT_EQ(42, p[0]) << "a refused value changed nothing";
    }
}

}  // namespace
