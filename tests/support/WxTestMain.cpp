// Test main for everything that needs the toolkit: a private X server, the
// toolkit started as in the program, settings kept in a scratch folder, and a
// failed wx assertion turned into a test failure (it would otherwise open a
// modal box and hang a headless run).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/socket.h>

#include "tests/support/Xvfb.h"

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func << ": " << cond << " " << msg;
}

}  // namespace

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

    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 1;
    wxTheApp->CallOnInit();
    wxSetAssertHandler(FailOnWxAssert);
    wxSocketBase::Initialize();

    const int result = RUN_ALL_TESTS();

    wxSocketBase::Shutdown();
    wxEntryCleanup();
    const std::string cleanup = std::string("rm -rf ") + configDir;
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", configDir);
    return result;
}
