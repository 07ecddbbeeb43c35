#include "app/VeldrinApp.h"

#include <wx/msgdlg.h>

#include "app/VeldrinDlg.h"
#include "artnet/ArtnetSocket.h"

namespace {

void ShowMessageBox(const std::string& text) {
    wxMessageBox(wxString::FromUTF8(text.c_str()), "Message", wxOK | wxCENTRE, NULL);
}

}  // namespace

bool dxVeldrinApp::OnInit() {
    // The Art-Net endpoint's set-up failures are shown to the user.
    dxArtnetSocket::SetMessageFunction(ShowMessageBox);

    // The dialog is not deleted here: the toolkit's clean-up deletes every
    // remaining top-level window, which runs its destructor and saves the
    // settings.
    dxVeldrinDlg* dialog =
        new dxVeldrinDlg(NULL, wxID_ANY, "Veldrin Interface", wxDefaultPosition, wxDefaultSize);
    dialog->ShowModal();
    return false;
}
