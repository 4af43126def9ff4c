// Linux's futex, private to the process.
#include "platform/AddressWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace AddressWait {
namespace {

long futex(const std::atomic<uint32_t>* word, int operation, uint32_t value) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

} // namespace

void sleepWhile(const std::atomic<uint32_t>& word, uint32_t expected) {
    futex(&word, FUTEX_WAIT_PRIVATE, expected); // EAGAIN when the word has changed already
}

void wakeOne(const std::atomic<uint32_t>* word) {
    futex(word, FUTEX_WAKE_PRIVATE, 1);
}

} // namespace AddressWait
