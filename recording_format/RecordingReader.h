#pragma once
// Reading a recording back: every line checked, so that replay and the summary rely on what
// they get. A recording that does not hold gets one line saying where and why.

#include "CallRecord.h"
#include "RecordingLines.h"

#include <cstdint>
#include <memory>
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
    int version = formatVersion;
    std::string startTimeUtc;
    LibraryIdentity library;
    // The call lines in the order they were written; the begin lines only count.
    std::vector<CallRecord> calls;
    std::uint64_t beginLines = 0;
    std::uint64_t endUs = 0;
    std::uint64_t lost = 0;
};

// What the header line and the closing line tell.
struct RecordingHeader {
    int version = formatVersion;
    std::string startTimeUtc;
    LibraryIdentity library;
};
struct RecordingEnd {
    std::uint64_t endUs = 0;
    std::uint64_t lines = 0; // begin and call lines
    std::uint64_t lost = 0;
};

// A recording read line by line, every line checked as it comes: in memory no larger than a
// piece of the file and its longest line, however long the recording.
class RecordingStream {
public:
    // The file must be a regular file; a FIFO or a device is refused rather than waited on.
    static RecordingStream ofFile(const std::string& path);
    // The text must outlive the stream.
    static RecordingStream ofText(std::string_view text);
    ~RecordingStream();
    RecordingStream(RecordingStream&&) noexcept;
    RecordingStream& operator=(RecordingStream&&) noexcept;

    const RecordingHeader& header() const;
    // The next begin or call line; false once the closing line is read, which end() then
    // tells. A line that does not hold throws RecordingError.
    bool next(CallRecord& record);
    const RecordingEnd& end() const;
    // Where the line last read starts in the file, and its number there.
    std::uint64_t lineOffset() const;
    std::uint64_t lineNumber() const;

private:
    struct State;
    explicit RecordingStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// One call or begin line, checked as the stream checks it, without its place in the file
// (its time's order); number is the line's, for the message.
CallRecord readCallLine(std::string_view line, std::uint64_t number, int version);

// The whole recording in memory; for recordings of any length, RecordingStream.
Recording parseRecording(std::string_view text);
// The file must be a regular file of at most maxRecordingBytes; a FIFO or a device is refused
// rather than waited on.
Recording readRecording(const std::string& path);

} // namespace recording
