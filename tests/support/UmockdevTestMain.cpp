// Test main for tests that talk real libusb to emulated devices: the binary
// re-runs itself under the umockdev preload library first.

#include <gtest/gtest.h>

#include "tests/support/EmulatedUsb.h"

int main(int argc, char** argv) {
    ReexecUnderUmockdev(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
