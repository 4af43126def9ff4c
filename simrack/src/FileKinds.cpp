#include "FileKinds.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simrack {

namespace {

bool isAccepted(mode_t mode, unsigned acceptedKinds) {
    return ((acceptedKinds & regularFiles) && S_ISREG(mode)) ||
           ((acceptedKinds & characterDevices) && S_ISCHR(mode));
}

std::string wrongKind(mode_t mode, unsigned acceptedKinds) {
    std::string wanted = (acceptedKinds & regularFiles) ? "a regular file" : "";
    if (acceptedKinds & characterDevices)
        wanted += wanted.empty() ? "a character device" : " or a character device";
    return fileKindName(mode) + ", not " + wanted;
}

OpenedFile refused(std::string reason) {
    return OpenedFile{-1, 0, std::move(reason)};
}

} // namespace

std::string fileKindName(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "a special file";
}

OpenedFile openFileOfKind(const std::string& path, int flags, unsigned acceptedKinds,
                          mode_t createMode) {
    // Without O_NONBLOCK, opening a FIFO waits for the other end, for ever if none comes.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, createMode);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        // A FIFO without a reader, or a socket: ENXIO, which would tell a user nothing.
        if (error == ENXIO && ::stat(path.c_str(), &status) == 0)
            return refused(wrongKind(status.st_mode, acceptedKinds));
        return refused(std::strerror(error));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return refused(std::strerror(error));
    }
    if (!isAccepted(status.st_mode, acceptedKinds)) {
        ::close(fd);
        return refused(wrongKind(status.st_mode, acceptedKinds));
    }
    // Reads and writes wait for a device that is not ready, as for any file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return OpenedFile{fd, status.st_size, {}};
}

} // namespace simrack
