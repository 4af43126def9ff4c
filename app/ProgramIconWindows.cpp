#include "app/ProgramIcon.h"

// A window without an icon of its own takes its class's, which Qt loads from the executable's
// IDI_ICON1: the one the desktop, the taskbar and the Start menu show.
QIcon programIcon(const QApplication&) {
    return {};
}
