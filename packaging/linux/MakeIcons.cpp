// Writes the program's icon as PNG files for the hicolor icon theme, made from
// the same XPM that the dialog shows:
//   make-icons OUTDIR SIZE...   ->   OUTDIR/SIZExSIZE/apps/veldrin-interface.png

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include "app/VeldrinIcon.xpm"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;  // no display needed: images only
    wxImage::AddHandler(new wxPNGHandler);
    const wxImage icon(veldrin_icon_xpm);
    if (!toolkit.IsOk() || !icon.IsOk()) return 1;

    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) return 2;
        // Larger sizes keep the drawing's hard edges; smaller ones are averaged.
        const wxImageResizeQuality quality =
            size >= icon.GetWidth() ? wxIMAGE_QUALITY_NEAREST : wxIMAGE_QUALITY_BOX_AVERAGE;
        const wxString dir =
            wxString::Format("%s/%dx%d/apps", wxString::FromUTF8(argv[1]), size, size);
        if (!wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL)) return 1;
        if (!icon.Scale(size, size, quality).SaveFile(dir + "/veldrin-interface.png",
                                                      wxBITMAP_TYPE_PNG)) {
            return 1;
        }
    }
    return 0;
}
