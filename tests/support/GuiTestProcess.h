#pragma once
// The start that every test process with widgets or hand-overs shares: GoogleTest takes its
// flags out of the arguments, Qt runs on its offscreen platform unless the environment names
// another, and the hand-over to the main thread is open as in the program. With
// NORVAX_TEST_ONE_CORE set, the process runs on one core, as on a machine that has only one.

#include <QApplication>
#include <memory>

// Call first in main; keep the application for as long as the tests run. argc is kept by
// reference, as QApplication requires.
std::unique_ptr<QApplication> startGuiTestProcess(int& argc, char** argv);
