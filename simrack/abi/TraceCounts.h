#pragma once
// What the trace of driver calls (NORVAX_SIM_TRACE) has written and lost.

#include <cstdint>
#include <string>

namespace simrack {

// All zero when tracing is off.
struct TraceCounts {
    bool tracing = false;
    uint64_t written = 0;
    uint64_t lost = 0;        // lines whose write failed
    std::string firstFailure; // the reason of the first failed write
};
TraceCounts traceCounts();

} // namespace simrack
