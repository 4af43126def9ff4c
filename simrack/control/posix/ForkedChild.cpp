#include "simrack/control/ForkedChild.h"

#include <atomic>
#include <pthread.h>

namespace simrack {

namespace {

std::atomic<bool> forkedChild{false};

void markChild() {
    forkedChild.store(true, std::memory_order_relaxed);
}

} // namespace

void watchForForks() {
    // Once: the handler stays for the life of the process.
    static const bool registered = ::pthread_atfork(nullptr, nullptr, markChild) == 0;
    (void)registered;
}

bool isForkedChild() {
    return forkedChild.load(std::memory_order_relaxed);
}

} // namespace simrack
