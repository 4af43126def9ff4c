#pragma once
// Opening a file named from outside only when it is of a kind the rack can use, without
// blocking on a FIFO or a device on the way, and saying in words what it is when it is not.

#include <string>
#include <sys/types.h>

namespace simrack {

// What kind of file a mode names, in words for a message ("a FIFO").
std::string fileKindName(mode_t mode);

enum AcceptedFileKinds : unsigned {
    regularFiles = 1u << 0,
    characterDevices = 1u << 1,
};

// A descriptor in blocking mode and the file's size when it was opened, or -1 and the reason
// it was refused ("a FIFO, not a regular file", or the system's own words).
struct OpenedFile {
    int fd = -1;
    off_t size = 0;
    std::string refusal;
};

OpenedFile openFileOfKind(const std::string& path, int flags, unsigned acceptedKinds,
                          mode_t createMode = 0);

} // namespace simrack
