#pragma once
// The last-error code is the system's, per thread, and the recorder's own work (loading the
// DLL, locks, the heap) may change it. The caller's code is taken before that work and put back
// just before the real call, which leaves it alone when it succeeds; the call's own code is put
// back after its record is taken.

#include <windows.h>

#include <cstdint>

namespace recorder {

class KeptLastError {
public:
    KeptLastError()
        : code_(::GetLastError()) {}
    void restore() const { ::SetLastError(code_); }
    static void set(std::uint32_t code) { ::SetLastError(code); }

private:
    const DWORD code_;
};

} // namespace recorder
