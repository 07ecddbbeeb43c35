// Test main for the Windows build, run under wine: the toolkit started as in
// the program, with a vendor name of the tests' own (it names the settings
// key, so the tests never touch a user's real settings).

#include <gtest/gtest.h>

#include <cstdio>

#include <wx/app.h>

#include "tests/support/WxToolkit.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!StartWxForTests(argv[0])) {
        fprintf(stderr, "could not start the toolkit (no X server in DISPLAY?)\n");
        return 1;
    }
    wxTheApp->SetVendorName("Norvane lighting tests");

    const int result = RUN_ALL_TESTS();

    StopWxForTests();
    return result;
}
