#include "simrack/control/posix/SocketClaim.h"

#include "simrack/control/posix/ControlSocket.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace simrack {

namespace {

using Clock = std::chrono::steady_clock;

// Longer than a claim under way can take, its look at an owner that does not answer
// included, however loaded the machine.
constexpr std::chrono::milliseconds claimLockDeadline{3000};
constexpr std::chrono::milliseconds retryPause{5};

} // namespace

namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A lock file that another user can replace, open or hold would let that user keep every
// program from the path, or hold its start-up for the deadline: it is refused at once.
void refuseUnsafeDirectory(const std::string& socketPath, const std::string& lockPath) {
    const std::string directory = directoryOf(lockPath);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0)
        return; // opening the lock file fails and says why
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        throw channelError(socketPath, "the lock file " + lockPath + " is in " + directory +
                                           ", which other users can write and is not sticky; "
                                           "not used");
}

void refuseUnsafeLockFile(const std::string& socketPath, const std::string& lockPath,
                          const struct stat& status) {
    if (!S_ISREG(status.st_mode))
        throw channelError(socketPath, "the lock file " + lockPath + " is not a regular file");
    if (status.st_uid != ::geteuid())
        throw channelError(socketPath,
                           "the lock file " + lockPath + " belongs to another user; not used");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw channelError(socketPath, "the lock file " + lockPath +
                                           " is open to other users (mode " + mode + "); not used");
    }
}

} // namespace

ClaimLock::ClaimLock(const std::string& socketPath) {
    const std::string lockPath = socketPath + ".lock";
    refuseUnsafeDirectory(socketPath, lockPath);
    // Non-blocking, so that a FIFO in its place cannot hold the start-up.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        const std::string reason = systemReason(("cannot open the lock file " + lockPath).c_str());
        struct stat status {};
        if (::lstat(lockPath.c_str(), &status) == 0)
            refuseUnsafeLockFile(socketPath, lockPath, status);
        throw channelError(socketPath, reason);
    }
    struct stat status {};
    try {
        if (::fstat(fd_, &status) != 0)
            throw channelError(socketPath,
                               systemReason(("cannot check the lock file " + lockPath).c_str()));
        refuseUnsafeLockFile(socketPath, lockPath, status);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    const Clock::time_point giveUp = Clock::now() + claimLockDeadline;
    // Tried and retried rather than waited on, so that a claim that never ends (its program
    // stopped halfway) holds this start-up for the deadline only.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const std::string reason = systemReason(("cannot lock " + lockPath).c_str());
            ::close(fd_);
            throw channelError(socketPath, reason);
        }
        if (Clock::now() >= giveUp) {
            ::close(fd_);
            throw channelError(socketPath, "another program has been claiming this socket for " +
                                               std::to_string(claimLockDeadline.count()) +
                                               " ms; not replaced");
        }
        std::this_thread::sleep_for(retryPause);
    }
}

ClaimLock::~ClaimLock() {
    ::close(fd_); // and with it the lock
}

SocketAnswer askSocket(const sockaddr_un& address) {
    const std::string path = address.sun_path;
    const Clock::time_point giveUp = Clock::now() + socketAnswerDeadline;
    for (;;) {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (probe < 0)
            throw channelError(path, systemReason("cannot check the socket"));
        int error =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                ? 0
                : errno;
        if (error == EINPROGRESS) {
            // Where a connect is taken in steps, its end is waited for up to the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now());
            pollfd watched{probe, POLLOUT, 0};
            socklen_t size = sizeof error;
            if (::poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0 ||
                ::getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = ETIMEDOUT;
        }
        ::close(probe);
        switch (error) {
        case 0:
            return SocketAnswer::listening;
        case ECONNREFUSED:
            return SocketAnswer::stale;
        case ENOENT:
            return SocketAnswer::gone;
        case EINTR:
            continue;
        case EAGAIN: // the backlog is full: its owner does not accept
        case ETIMEDOUT:
            if (Clock::now() >= giveUp)
                return SocketAnswer::notAnswering;
            std::this_thread::sleep_for(retryPause);
            continue;
        default:
            errno = error;
            throw channelError(path, systemReason("cannot check the socket"));
        }
    }
}

} // namespace simrack
