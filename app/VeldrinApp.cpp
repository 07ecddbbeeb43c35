#include "app/VeldrinApp.h"

#include "app/VeldrinDlg.h"

bool dxVeldrinApp::OnInit() {
    // The dialog is not deleted here: the toolkit's clean-up deletes every
    // remaining top-level window, which runs its destructor and saves the
    // settings.
    dxVeldrinDlg* dialog =
        new dxVeldrinDlg(NULL, wxID_ANY, "Veldrin Interface", wxDefaultPosition, wxDefaultSize);
    dialog->ShowModal();
    return false;
}
