#pragma once
// Records of driver calls for the tests to write into recordings, and recordings of them.

#include "CallRecord.h"
#include "RecordingLines.h"
#include "RecordingReader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// A recording of these calls to libNORVAX as the recorder writes one: the call lines in the
// order the calls ended, the end line at the last call's end.
inline std::string recordingTextOf(std::vector<recording::CallRecord> calls) {
    std::stable_sort(calls.begin(), calls.end(),
                     [](const recording::CallRecord& a, const recording::CallRecord& b) {
                         return a.endUs < b.endUs;
                     });
    std::string text;
    recording::appendHeaderLine(text, {"/lib/libNORVAX.so.1", 1, std::nullopt},
                                "2026-12-24T09:00:00.000000Z");
    for (const recording::CallRecord& call : calls)
        recording::appendCallLine(text, call);
    recording::appendEndLine(text, calls.empty() ? 0 : calls.back().endUs, calls.size(), 0);
    return text;
}

// That recording through the reader, as replay gets one.
inline recording::Recording recordingOf(std::vector<recording::CallRecord> calls) {
    return recording::parseRecording(recordingTextOf(std::move(calls)));
}

} // namespace recordtest
