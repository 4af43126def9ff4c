#pragma once

#include <cstddef>

// Which allocations fail with std::bad_alloc in a program that links AllocationFaults.cpp: it
// replaces the global operator new and delete, on malloc and free, for every library the
// program loads.
namespace allocationfaults {

// This thread's next allocation fails; false takes that back.
void failNextOnThisThread(bool fails = true);

// Every allocation of this thread fails until this is switched off again.
void failAllOnThisThread(bool fails);

enum class Times { once, each };

// Allocations of this many bytes fail on whichever thread makes them: only the next one, or
// each one; 0 bytes: none.
void failOfSize(std::size_t bytes, Times times = Times::each);

// How many allocations have failed so far, on every thread.
int failedAllocations();

} // namespace allocationfaults
