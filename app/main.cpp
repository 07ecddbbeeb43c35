/*
 * Starts the dialog through the toolkit's own entry point on Windows, and elsewhere through a main
 * that first settles the command line. There only a call without arguments reaches the toolkit.
 */
#include <cstdio>
#include <cstring>

#include "app/VeldrinApp.h"

#ifdef _WIN32
IMPLEMENT_APP(dxVeldrinApp)
#else
wxIMPLEMENT_APP_NO_MAIN(dxVeldrinApp);

namespace {

const char kUsage[] =
    "Usage: veldrin-interface [--help | --version]\n"
    "\n"
    "A small dialog that reads the DMX of the USB DMX interface every 25 ms and\n"
    "sends it as Art-Net (ArtDmx, UDP port 6454) to the destination and on the\n"
    "universe it shows, which are saved in ~/.config/VeldrinInterface.conf when\n"
    "it is closed. Close or Escape ends it, with status 255.\n"
    "For a machine without a display, and for a service: veldrin-bridge.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so they work without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veldrin-interface %s\n", VELDRIN_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A known option followed by more arguments ends here too, as the tests above want exactly
    // one.
    if (argc > 1) {
        std::fprintf(stderr, "veldrin-interface: unknown argument '%s'\n\n%s", argv[1], kUsage);
        return 2;
    }
    // OnInit returns false once the dialog closes, so this gives -1, which the shell sees as 255.
    return wxEntry(argc, argv);
}
#endif
