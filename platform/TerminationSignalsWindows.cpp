// A console's Ctrl+C, Ctrl+Break and close, when the program has a console. The system calls
// the handler on a thread of its own, from which a queued call reaches the main thread.

#include "platform/TerminationSignals.h"

#include <windows.h>

#include <QMetaObject>
#include <atomic>
#include <csignal>

namespace {

std::atomic_flag closeUnderWay;
std::atomic<TerminationSignals*> notifier{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event) {
    int number = 0;
    switch (event) {
    case CTRL_C_EVENT:
        number = SIGINT;
        break;
    case CTRL_BREAK_EVENT:
        number = SIGBREAK;
        break;
    case CTRL_CLOSE_EVENT:
        number = SIGTERM;
        break;
    default:
        return FALSE; // log-off and shutdown reach the window as the end of the session
    }
    // Not handled: the default handler ends the process at once.
    if (closeUnderWay.test_and_set())
        return FALSE;
    TerminationSignals* target = notifier.load();
    QMetaObject::invokeMethod(
        target, [target, number] { emit target->received(number); }, Qt::QueuedConnection);
    // The system ends the process as soon as the handler of a close returns: the close-down
    // ends it first.
    if (event == CTRL_CLOSE_EVENT)
        ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

TerminationSignals& TerminationSignals::install() {
    // Never destroyed: the handler may run until the process has ended.
    static TerminationSignals* const instance = [] {
        auto* created = new TerminationSignals;
        notifier = created;
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        return created;
    }();
    return *instance;
}

void TerminationSignals::closing() {
    closeUnderWay.test_and_set();
}
