// Fuzzes the recording's reader: whatever the text, it gives a recording that reads back the
// same when written again, or a RecordingError whose message is one short line.

#include "CanonicalCallLine.h"
#include "RecordingLines.h"
#include "RecordingReader.h"
#include "RecordingSummary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// In bytes, not characters; a message of exactly 1024 still passes.
constexpr std::size_t maxMessageBytes = 1024;

// An empty message fails as well, since it would tell the user nothing.
bool isOneLine(const std::string& text) {
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

// Aborting makes the fuzzer keep the input as a crash. It never returns, so the checks below can
// go on after a catch block without a result of their own.
[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// The record's own line, read back, is the record.
void checkRewritten(const recording::Recording& read) {
    std::string text;
    recording::appendHeaderLine(text, read.library, read.startTimeUtc);
    for (const recording::CallRecord& call : read.calls)
        recording::appendCallLine(text, call);
    // The end line takes its count from the calls just written, so the text agrees with itself
    // even though it is built anew.
    recording::appendEndLine(text, read.endUs, read.calls.size(), read.lost);
    recording::Recording again;
    try {
        again = recording::parseRecording(text);
    } catch (const recording::RecordingError& error) {
        fault("a recording read does not read back once written", error.what());
    }
    // Must precede the loop, which indexes both lists by the size of the first.
    if (again.calls.size() != read.calls.size())
        fault("a recording written again has another number of calls", text.substr(0, 2000));
    // Records are compared by their written lines, so a difference shows only in what
    // appendCallLine writes.
    for (std::size_t i = 0; i < read.calls.size(); ++i) {
        std::string first;
        std::string second;
        recording::appendCallLine(first, read.calls[i]);
        recording::appendCallLine(second, again.calls[i]);
        if (first != second)
            fault("a call reads back otherwise", first + second);
    }
}

// A line the fast reader takes, the JSON reader takes too (a blank after the brace sends it
// there), as the same record.
void checkFastReaderAgrees(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a line break ends at the text's end: in "a\nb" the second line runs
        // from 2 to 3, and at becomes 4, which ends the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Lines are taken without regard to any header, so each is tried under both versions.
        for (const int version : {1, 2}) {
            recording::CallRecord fast;
            if (line.empty() || !recording::readCanonicalCall(line, fast, version))
                continue;
            std::string first;
            std::string second;
            recording::appendCallLine(first, fast);
            try {
                // Only the first character is replaced: {"a":1} becomes { "a":1}. The test for an
                // empty line above keeps substr(1) within range.
                const recording::CallRecord slow =
                    recording::readCallLine("{ " + std::string(line.substr(1)), 2, version);
                recording::appendCallLine(second, slow);
            } catch (const recording::RecordingError& error) {
                fault("the fast reader takes a line the JSON reader refuses",
                      std::string(line) + ": " + error.what());
            }
            if (first != second)
                fault("the fast reader reads a line otherwise", first + second);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Outside the try and before parsing, so single lines are compared even when the whole text is
    // refused as a recording.
    checkFastReaderAgrees(text);
    try {
        const recording::Recording read = recording::parseRecording(text);
        checkRewritten(read);
        // The result is dropped: the call is made to see that it copes with whatever the reader
        // accepts. A RecordingError from it gets the same message checks as one from the reader;
        // another exception type escapes and ends the run.
        recording::summarise(read);
    } catch (const recording::RecordingError& error) {
        if (!isOneLine(error.what()))
            fault("the error message is not one line", error.what());
        if (std::strlen(error.what()) > maxMessageBytes)
            fault("the error message is too long", std::string(error.what()).substr(0, 2000));
    }
    return 0;
}
