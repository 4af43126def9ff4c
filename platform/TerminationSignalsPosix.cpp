// SIGTERM, SIGINT and SIGHUP through a pipe that the event loop reads.

#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int closingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handler, which may run on any thread at any moment: lock-free atomics only.
std::atomic_flag closeUnderWay;
std::atomic<int> pipeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onClosingSignal(int number) {
    if (closeUnderWay.test_and_set()) {
        // The signal is blocked while its handler runs, so the default action, ending the
        // process, takes effect as soon as this returns.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(number, &byDefault, nullptr);
        ::raise(number);
        return;
    }
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Non-blocking, and never full: only the first signal is written.
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals& TerminationSignals::install() {
    // Never destroyed: a handler may run until the process has ended.
    static TerminationSignals* const instance = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("cannot create the signal pipe: ") +
                                     std::strerror(errno));
        pipeWriteEnd = ends[1];
        auto* created = new TerminationSignals;
        const int readEnd = ends[0];
        auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, created);
        QObject::connect(notifier, &QSocketNotifier::activated, created, [created, readEnd] {
            unsigned char byte = 0;
            while (::read(readEnd, &byte, 1) == 1)
                emit created->received(byte);
        });
        struct sigaction action {};
        action.sa_handler = onClosingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int number : closingSignals) {
            struct sigaction previous {};
            ::sigaction(number, nullptr, &previous);
            // Ignored by whoever started us (nohup ignores SIGHUP): it stays so.
            if (previous.sa_handler != SIG_IGN)
                ::sigaction(number, &action, nullptr);
        }
        return created;
    }();
    return *instance;
}

void TerminationSignals::closing() {
    closeUnderWay.test_and_set();
}
