#include <cstdlib>

#include <wx/fileconf.h>
#include <wx/filename.h>

#include "settings/SettingsStore.h"

namespace {

const char kAppName[] = "VeldrinInterface";

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
wxString UserConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != NULL && xdg[0] == '/') return wxString::FromUTF8(xdg);
    return wxFileName::GetHomeDir() + "/.config";
}

}  // namespace

wxConfigBase* OpenSettingsStore() {
    const wxString dir = UserConfigDir();
    if (!wxFileName::DirExists(dir)) wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);

    // Both files are named: the per-user one is read and written, the
    // system-wide one of the same name is only read, as a fallback. With the
    // global file alone nothing would ever be written.
    const wxString local = dir + "/" + kAppName + ".conf";
    const wxString global = wxFileConfig::GetGlobalFileName(kAppName);
    return new wxFileConfig(kAppName, wxEmptyString, local, global,
                            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
}
