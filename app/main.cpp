#include <cstdio>
#include <cstring>

#include "app/VeldrinApp.h"

#ifdef _WIN32
IMPLEMENT_APP(dxVeldrinApp)
#else
wxIMPLEMENT_APP_NO_MAIN(dxVeldrinApp);

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veldrin-interface %s\n", VELDRIN_VERSION);
        return 0;
    }
    return wxEntry(argc, argv);
}
#endif
