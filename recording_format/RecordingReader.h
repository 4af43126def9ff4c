#pragma once
// Reading a recording back: every line checked, so that replay and the summary rely on what
// they get. A recording that does not hold gets one line saying where and why.

#include "CallRecord.h"
#include "RecordingLines.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

// "line 7: ..." or a fault of the whole file, without the file's name.
class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Recording {
    std::string startTimeUtc;
    LibraryIdentity library;
    // The call lines in the order they were written; the begin lines only count.
    std::vector<CallRecord> calls;
    std::uint64_t beginLines = 0;
    std::uint64_t endUs = 0;
    std::uint64_t lost = 0;
};

Recording parseRecording(std::string_view text);
// The file must be a regular file of at most maxRecordingBytes; a FIFO or a device is refused
// rather than waited on.
Recording readRecording(const std::string& path);

} // namespace recording
