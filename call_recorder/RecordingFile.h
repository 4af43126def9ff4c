#pragma once
// Where the recording goes, which files it must never be, and its closing when the process
// ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recorder {

struct RecordingFile {
    int fd;           //!< open for writing, in binary, not yet emptied
    std::string path; //!< the file written, for messages
    bool regular;     //!< a regular file, which is emptied, locked and cut back; not a device
};

// A file the recording must not be: "the rack file (NORVAX_SIM_RACK)", say.
struct OtherFile {
    std::string path;
    std::string what;
};

// The file the path names, created when missing but left as it is until emptyRecordingFile.
// One that is one of others, by identity whatever the path's spelling, or that cannot be
// written (not a regular file or a character device, say): one line on standard error and
// exit status 2. When another process records into it, or this one was started by a process
// that records into it, the recording goes to PATH.PID instead, as one line on standard error
// says.
RecordingFile openRecordingFile(const std::string& path, const std::vector<OtherFile>& others);
// Empties a regular file; false when it cannot be.
bool emptyRecordingFile(const RecordingFile& file);

// For the writer: keeps room for so many bytes at the given offset of a regular file, so that
// a write there cannot find the disk full; false when there is no room. True where the system
// cannot keep room (the write then finds out).
bool reserveRoom(const RecordingFile& file, std::uint64_t offset, std::uint64_t bytes);
// Cuts a regular file back to size and goes on writing there, so that a line cut short by a
// failed write leaves nothing behind.
void cutBack(const RecordingFile& file, std::uint64_t size);

// The one line on standard error, then exit status 2.
[[noreturn]] void refuseRecordingFile(const std::string& path, const std::string& reason);

// Has close called once when the process ends normally (exit, or the return from main), while
// the recording's writer thread still runs.
void closeAtProcessEnd(void (*close)());

// True in a process made by fork from one that loaded the recorder: it records nothing, as the
// recording, its queue and its writer are the parent's.
bool isForkedChild();
// Has lock called before each fork, and unlock after it in the parent and the child, so that a
// fork never leaves the child a lock held by a thread it does not have.
void holdAcrossForks(void (*lock)(), void (*unlock)());

} // namespace recorder
