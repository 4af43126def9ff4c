// The system's snapshot of every thread, those of this process counted.

#include "support/ThreadCount.h"

#include <windows.h>

#include <tlhelp32.h>

#include <stdexcept>

std::size_t processThreadCount() {
    // The snapshot covers the whole system whatever process id is passed for threads, so the loop
    // below has to compare owners.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no snapshot of the threads");
    const DWORD self = ::GetCurrentProcessId();
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails when dwSize is not set beforehand, and the count would stay zero.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == self ? 1 : 0;
    ::CloseHandle(snapshot);
    return count;
}
