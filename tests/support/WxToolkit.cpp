/*
 * Starts wxWidgets by hand around a gtest run, reports its failed assertions against their own
 * source lines, and shuts it down afterwards.
 */
#include "tests/support/WxToolkit.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func << ": " << cond << " " << msg;
}

}  // namespace

bool StartWxForTests(char* argv0) {
    // Set before wxEntryStart, which uses an app object that already exists; wxEntryCleanup
    // deletes it.
    wxApp::SetInstance(new wxApp);
    int argc = 1;
    char* argv[] = {argv0, nullptr};
    if (!wxEntryStart(argc, argv)) return false;
    wxTheApp->CallOnInit();
    wxSetAssertHandler(FailOnWxAssert);
    return true;
}

void StopWxForTests() {
    wxEntryCleanup();
}
