#pragma once

#include <wx/app.h>

// Runs the dialog modally and returns false, so the toolkit skips its main
// loop, cleans up (destroying the dialog) and the process exits with -1.
class dxVeldrinApp : public wxApp {
  public:
    bool OnInit() override;
};
