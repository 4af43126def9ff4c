// Windows's WaitOnAddress, from Windows 8 on.
#include "platform/AddressWait.h"

#include <windows.h>

namespace AddressWait {

void sleepWhile(const std::atomic<uint32_t>& word, uint32_t expected) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    // Returns at once when the word already differs from expected, so a change made just before
    // the call does not leave the thread asleep.
    WaitOnAddress(const_cast<std::atomic<uint32_t>*>(&word), &expected, sizeof expected, INFINITE);
}

void wakeOne(const std::atomic<uint32_t>* word) {
    WakeByAddressSingle(const_cast<std::atomic<uint32_t>*>(word));
}

} // namespace AddressWait
