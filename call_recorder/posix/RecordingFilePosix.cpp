#include "call_recorder/RecordingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recorder {

namespace {

void (*closeRecording)() = nullptr;

// At the process's end (exit, or the return from main), and at dlclose.
__attribute__((destructor)) void closeAtEnd() {
    if (closeRecording)
        closeRecording();
}

} // namespace

std::optional<RecordingFile> openRecordingFile() {
    const char* named = std::getenv("NORVAX_RECORD_FILE");
    if (!named || !*named)
        return std::nullopt;
    const std::string path = named;
    // Without O_NONBLOCK, opening a FIFO waits for a reader, for ever if none comes.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    struct stat status {};
    if (fd < 0) {
        // A FIFO without a reader, or a socket: ENXIO, which would tell a user nothing.
        const int error = errno;
        if (error == ENXIO && ::stat(path.c_str(), &status) == 0)
            refuseRecordingFile(path, "cannot write: not a regular file or a character device");
        refuseRecordingFile(path, std::string("cannot write: ") + std::strerror(error));
    }
    if (::fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISCHR(status.st_mode)))
        refuseRecordingFile(path, "cannot write: not a regular file or a character device");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return RecordingFile{fd, path};
}

void closeAtProcessEnd(void (*close)()) {
    closeRecording = close;
}

} // namespace recorder
