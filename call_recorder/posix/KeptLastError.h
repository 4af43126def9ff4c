#pragma once
// The last-error code here is the driver library's own, which nothing of the recorder's work
// touches: there is nothing to keep.

#include <cstdint>

namespace recorder {

class KeptLastError {
public:
    void restore() const {}
    static void set(std::uint32_t) {}
};

} // namespace recorder
