// Test main for the Windows build, run under wine: the toolkit started as in
// the program, a vendor name of the tests' own (it names the settings key, so
// the tests never touch a user's real settings), a failed wx assertion turned
// into a test failure, and sockets ready.

#include <gtest/gtest.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/socket.h>

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func << ": " << cond << " " << msg;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);

    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 1;
    wxTheApp->CallOnInit();
    wxTheApp->SetVendorName("Norvane lighting tests");
    wxSetAssertHandler(FailOnWxAssert);
    // The toolkit's sockets need a (hidden) window, so wine needs an X server.
    if (!wxSocketBase::Initialize()) {
        fprintf(stderr, "could not start the toolkit's sockets (no X server in DISPLAY?)\n");
        return 1;
    }

    const int result = RUN_ALL_TESTS();

    wxSocketBase::Shutdown();
    wxEntryCleanup();
    return result;
}
