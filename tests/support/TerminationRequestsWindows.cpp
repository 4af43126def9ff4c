// The process takes a console of its own, so that the events reach it alone and not the
// processes that share the console it was started with.

#include "support/TerminationRequests.h"

#include <windows.h>

#include <csignal>
#include <stdexcept>

std::vector<int> terminationRequests() {
    return {SIGINT, SIGBREAK};
}

std::string terminationRequestName(int signalNumber) {
    return signalNumber == SIGBREAK ? "CtrlBreak" : "CtrlC";
}

void requestTermination(int signalNumber) {
    static const bool ownConsole = [] {
        ::FreeConsole();
        // Ctrl+C is off in a process started in a group of its own: on again.
        return ::AllocConsole() && ::SetConsoleCtrlHandler(nullptr, FALSE);
    }();
    if (!ownConsole)
        throw std::runtime_error("no console of its own");
    const DWORD event = signalNumber == SIGBREAK ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    if (!::GenerateConsoleCtrlEvent(event, 0))
        throw std::runtime_error("the console event was not sent");
}

bool endedByTerminationRequest(int exitStatus, int) {
    return static_cast<DWORD>(exitStatus) == STATUS_CONTROL_C_EXIT;
}
