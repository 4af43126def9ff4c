#pragma once
// A benchmark's own X display: an Xvfb server started before the application object, which
// connects to it as it starts.

#include "harness/XvfbDisplay.h"

#include <memory>

// Starts the server and points DISPLAY and Qt's platform at it. Call before the
// QApplication exists; keep the display until after it is gone.
std::unique_ptr<XvfbDisplay> startPrivateDisplay(int& argc, char** argv);
