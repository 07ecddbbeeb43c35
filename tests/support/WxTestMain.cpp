// Test main for everything that needs the toolkit: a private X server, the
// toolkit started as in the program, and settings kept in a scratch folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/WxToolkit.h"
#include "tests/support/Xvfb.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);

    Xvfb xvfb;
    if (!xvfb.IsRunning()) {
        fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.Display().c_str(), 1);

    char configDir[] = "/tmp/veldrin-test-config.XXXXXX";
    if (mkdtemp(configDir) == nullptr) return 1;
    setenv("XDG_CONFIG_HOME", configDir, 1);

    if (!StartWxForTests(argv[0])) return 1;

    const int result = RUN_ALL_TESTS();

    StopWxForTests();
    const std::string cleanup = std::string("rm -rf ") + configDir;
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", configDir);
    return result;
}
