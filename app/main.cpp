#include "app/VeldrinApp.h"

IMPLEMENT_APP(dxVeldrinApp)
