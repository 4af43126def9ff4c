#pragma once
// Where the recording goes, and its closing when the process ends.

#include <optional>
#include <string>

namespace recorder {

struct RecordingFile {
    int fd;           //!< open for writing, in binary
    std::string path; //!< as NORVAX_RECORD_FILE names it, for messages
};

// The file NORVAX_RECORD_FILE names, created or emptied; none when it is unset. One that cannot
// be written (not a regular file or a character device, say): one line on standard error and
// exit status 2.
std::optional<RecordingFile> openRecordingFile();

// The one line on standard error, then exit status 2.
[[noreturn]] void refuseRecordingFile(const std::string& path, const std::string& reason);

// Has close called once when the process ends normally (exit, or the return from main), while
// the recording's writer thread still runs.
void closeAtProcessEnd(void (*close)());

} // namespace recorder
