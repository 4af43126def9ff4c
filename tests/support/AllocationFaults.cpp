/*
 * Sends plain and array operator new through one check that either throws std::bad_alloc or lets
 * malloc serve the request. Switches kept per thread and sizes shared by all threads arm that
 * check; the shared values are atomic.
 */
#include "support/AllocationFaults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool nextFails = false;
thread_local bool allFail = false;
std::atomic<std::size_t> eachFailingSize{0};
std::atomic<std::size_t> onceFailingSize{0};
std::atomic<int> failed{0};

bool fails(std::size_t size) {
    if (nextFails || allFail) {
        nextFails = false;
        return true;
    }
    // Zero marks a size as disarmed, so an empty request must not be compared with it.
    if (size == 0)
        return false;
    // The exchange disarms the size as it matches: of two threads requesting 64 bytes at once, one
    // fails. A mismatch overwrites armed, hence the copy.
    std::size_t armed = size;
    return size == eachFailingSize.load() || onceFailingSize.compare_exchange_strong(armed, 0);
}

} // namespace

namespace allocationfaults {

void failNextOnThisThread(bool fails) {
    nextFails = fails;
}

void failAllOnThisThread(bool fails) {
    allFail = fails;
}

void failOfSize(std::size_t bytes, Times times) {
    eachFailingSize = times == Times::each ? bytes : 0;
    onceFailingSize = times == Times::once ? bytes : 0;
}

int failedAllocations() {
    return failed.load();
}

} // namespace allocationfaults

void* operator new(std::size_t size) {
    if (fails(size)) {
        ++failed;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

// The allocator is replaced whole: what this delete frees, this new took from malloc. GCC
// cannot tell once both are inlined into one caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

#pragma GCC diagnostic pop
