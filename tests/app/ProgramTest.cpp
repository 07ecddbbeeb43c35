// Runs the built program as a user would: a real window on a private X server,
// driven with synthetic key presses and clicks.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace {

// Googletest builds a new fixture for each test, so each one has its own X server and a settings
// directory that starts empty.
class ProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.IsRunning());
        char dir[] = "/tmp/veldrin-program-test.XXXXXX";
        // mkdtemp overwrites the X's in place, so `dir` must be a writable array and is copied
        // only afterwards.
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_configHome = dir;
    }
    // A ChildProcess local to the test body is already destroyed when this removes the directory.
    void TearDown() override {
        const std::string cleanup = "rm -rf " + m_configHome;
        if (system(cleanup.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
    }

    std::map<std::string, std::string> Environment() const {
        return {{"DISPLAY", m_xvfb.Display()}, {"XDG_CONFIG_HOME", m_configHome}};
    }

    std::string StoredSettings() const { return ReadFile(m_configHome + "/VeldrinInterface.conf"); }

    Xvfb m_xvfb;
    std::string m_configHome;
};

// Nothing is stored beforehand, so the values checked at the end are the program's defaults,
// written out on exit.
TEST_F(ProgramTest, EscapeEndsTheProgramWithStatus255AndSavesTheSettings) {
    ChildProcess program({VELDRIN_PROGRAM}, Environment());
    const std::string window = FindWindow(m_xvfb.Display(), "Veldrin Interface", 15000);
    ASSERT_FALSE(window.empty()) << "no window titled \"Veldrin Interface\"";

    ASSERT_TRUE(SendKey(m_xvfb.Display(), window, "Escape"));
    EXPECT_EQ(255, program.Wait(5000));

    // The file is read once, without polling, so this must follow the Wait that sees the program
    // end.
    const std::string stored = StoredSettings();
    EXPECT_NE(std::string::npos, stored.find("SendAddress=127.0.0.1")) << stored;
    EXPECT_NE(std::string::npos, stored.find("SendUniverse=FF")) << stored;
}

TEST_F(ProgramTest, CloseButtonEndsTheProgramWithStatus255) {
    ChildProcess program({VELDRIN_PROGRAM}, Environment());
    const std::string window = FindWindow(m_xvfb.Display(), "Veldrin Interface", 15000);
    ASSERT_FALSE(window.empty());

    // The Close button sits centred at the bottom of the 200 x 200 dialog.
    ASSERT_TRUE(ClickAt(m_xvfb.Display(), window, 100, 178));
    EXPECT_EQ(255, program.Wait(5000));
}

// --help, --version and a wrong argument are answered without a display,
// and never open the window.
TEST(ProgramArgumentsTest, AnsweredWithoutADisplay) {
    const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    // Starts at -1 so that a status left unset cannot pass for the expected 0.
    int status = -1;
    const std::string help = RunCommand({VELDRIN_PROGRAM, "--help"}, noDisplay, &status);
    EXPECT_EQ(0, status);
    // Position 0 means the output must begin with this text; whatever follows is free to change.
    EXPECT_EQ(0u, help.find("Usage: veldrin-interface [--help | --version]")) << help;
    const std::string version = RunCommand({VELDRIN_PROGRAM, "--version"}, noDisplay, &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ(0u, version.find("veldrin-interface ")) << version;
    // One case each of an unknown long option, a plain word and an unknown short option.
    for (const char* wrong : {"--nodes", "extra", "-x"}) {
        const std::string out = RunCommand({VELDRIN_PROGRAM, wrong}, noDisplay, &status);
        EXPECT_EQ(2, status) << wrong;
        EXPECT_EQ("", out) << "the usage goes to standard error";
    }
}

}  // namespace
