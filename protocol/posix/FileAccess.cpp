#include "protocol/FileAccess.h"

#include "protocol/FileKind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol {

namespace {

// A descriptor in blocking mode and the file's size when it was opened, or -1 and the reason
// it was refused.
struct OpenedFile {
    int fd = -1;
    off_t size = 0;
    FileIdentity identity;
    std::string refusal;
};

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::directory;
    if (S_ISFIFO(mode))
        return FileKind::fifo;
    if (S_ISSOCK(mode))
        return FileKind::socket;
    if (S_ISCHR(mode))
        return FileKind::characterDevice;
    if (S_ISBLK(mode))
        return FileKind::blockDevice;
    return FileKind::other;
}

OpenedFile refused(std::string reason) {
    return OpenedFile{-1, 0, {}, std::move(reason)};
}

OpenedFile openFileOfKind(const std::string& path, int flags, unsigned acceptedKinds,
                          mode_t createMode = 0) {
    // Without O_NONBLOCK, opening a FIFO waits for the other end, for ever if none comes.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, createMode);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        // A FIFO without a reader, or a socket: ENXIO, which would tell a user nothing.
        if (error == ENXIO && ::stat(path.c_str(), &status) == 0)
            return refused(wrongKind(kindOf(status.st_mode), acceptedKinds));
        return refused(std::strerror(error));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return refused(std::strerror(error));
    }
    if (!isAccepted(kindOf(status.st_mode), acceptedKinds)) {
        ::close(fd);
        return refused(wrongKind(kindOf(status.st_mode), acceptedKinds));
    }
    // Reads and writes wait for a device that is not ready, as for any file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return OpenedFile{fd,
                      status.st_size,
                      {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)},
                      {}};
}

} // namespace

FileText readRegularFile(const std::string& path, std::size_t maxBytes) {
    const OpenedFile opened = openFileOfKind(path, O_RDONLY, regularFiles);
    if (opened.fd < 0) {
        FileText refusal;
        refusal.refusal = opened.refusal;
        return refusal;
    }
    const int fd = opened.fd;
    FileText result = readWhole(static_cast<uint64_t>(opened.size), maxBytes,
                                [fd](char* buffer, std::size_t size, std::string& error) {
                                    ssize_t got;
                                    do {
                                        got = ::read(fd, buffer, size);
                                    } while (got < 0 && errno == EINTR);
                                    if (got < 0) {
                                        error = std::strerror(errno);
                                        return std::optional<std::size_t>();
                                    }
                                    return std::optional<std::size_t>(got);
                                });
    ::close(fd);
    if (result.read)
        result.identity = opened.identity;
    return result;
}

std::unique_ptr<FileReader> FileReader::open(const std::string& path, std::string& refusal) {
    const OpenedFile opened = openFileOfKind(path, O_RDONLY, regularFiles);
    if (opened.fd < 0) {
        refusal = opened.refusal;
        return nullptr;
    }
    return std::unique_ptr<FileReader>(new FileReader(opened.fd, opened.identity));
}

FileReader::~FileReader() {
    ::close(static_cast<int>(handle_));
}

std::optional<std::size_t> FileReader::readAt(uint64_t offset, char* buffer, std::size_t size,
                                              std::string& error) {
    ssize_t got;
    do {
        got = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return static_cast<std::size_t>(got);
}

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, std::string& refusal) {
    const OpenedFile opened =
        openFileOfKind(path, O_WRONLY | O_CREAT | O_APPEND, regularFiles | characterDevices, 0644);
    if (opened.fd < 0) {
        refusal = opened.refusal;
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(opened.fd, opened.identity));
}

AppendFile::~AppendFile() {
    ::close(static_cast<int>(handle_));
}

std::optional<std::string> AppendFile::append(std::string_view bytes) {
    // O_APPEND puts each write whole at the end. One at a time within the process, so that a
    // line cut short (a full disk) is known to end the file and can be cut away again.
    static std::mutex oneWriteAtATime;
    const std::lock_guard lock(oneWriteAtATime);
    const int fd = static_cast<int>(handle_);
    ssize_t written;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(bytes.size()))
        return std::nullopt;
    const int error = written < 0 ? errno : ENOSPC;
    // The piece written goes again, so that the file holds whole lines only and the next one
    // does not start in the middle of this one.
    struct stat status {};
    if (written > 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        (void)!::ftruncate(fd, status.st_size - written);
    return std::strerror(error);
}

} // namespace protocol
