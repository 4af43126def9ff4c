#pragma once
// Records of driver calls for the tests to write into recordings.

#include "CallRecord.h"

#include <cstdint>

namespace recordtest {

inline recording::CallRecord callOf(recording::Function function, uint32_t card, uint64_t startUs,
                                    uint64_t endUs, uint32_t result = 0, uint32_t lastError = 0) {
    recording::CallRecord record;
    record.function = function;
    record.thread = 1;
    record.arguments[0] = card;
    record.startUs = startUs;
    record.endUs = endUs;
    record.result = result;
    record.lastError = lastError;
    return record;
}

} // namespace recordtest
