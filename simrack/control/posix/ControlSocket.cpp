// The control channel's socket on its path: claimed one program at a time and only when free
// or stale and ours, made owner-only, and removed, at exit or when serving could not start,
// only while it is the one this process made.

#include "simrack/control/posix/ControlSocket.h"

#include "protocol/ChannelName.h"

#include "simrack/control/ControlChannel.h"
#include "simrack/control/posix/SocketClaim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace simrack {

namespace {

struct OwnedSocket {
    std::string path;
    dev_t device;
    ino_t inode;
    pid_t owner; // the process that made it; a child that fork made exits without it
};

// Never destroyed: the exit handler reads it after static destructors may have run.
struct OwnedSockets {
    std::mutex mutex; // protects sockets
    std::vector<OwnedSocket> sockets;
};
OwnedSockets& ownedSockets() {
    static auto* owned = new OwnedSockets;
    return *owned;
}

// Only the socket we made: another process may have taken the path since.
void removeIfOurs(const std::string& path, dev_t device, ino_t inode) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
        status.st_dev == device && status.st_ino == inode)
        ::unlink(path.c_str());
}

void removeOwnedSockets() {
    OwnedSockets& owned = ownedSockets();
    // Held by a thread that a child of fork does not have, or by one still claiming a socket
    // as the process exits: the sockets stay rather than the exit wait for ever.
    std::unique_lock lock(owned.mutex, std::try_to_lock);
    if (!lock)
        return;
    for (const OwnedSocket& socket : owned.sockets) {
        if (socket.owner == ::getpid())
            removeIfOurs(socket.path, socket.device, socket.inode);
    }
}

} // namespace

std::runtime_error channelError(const std::string& path, const std::string& reason) {
    return std::runtime_error(path + ": " + reason);
}

std::string systemReason(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

namespace {

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (const std::optional<std::string> fault = protocol::channelNameFault(path))
        throw channelError(path, *fault);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// What is at the path, unless nothing is; throws when it is something never to be replaced
// (anything but a socket of ours).
std::optional<struct stat> ownSocketOrNothingAt(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw channelError(path, systemReason("cannot check the path"));
    }
    if (!S_ISSOCK(status.st_mode))
        throw channelError(path, "exists and is not a socket; not replaced");
    if (status.st_uid != ::geteuid())
        throw channelError(path, "is a socket of another user; not replaced");
    return status;
}

// Clears the way for our socket, under the claim lock: a stale socket of ours goes, anything
// else stays and stops us.
void clearPath(const std::string& path, const sockaddr_un& address) {
    const std::optional<struct stat> found = ownSocketOrNothingAt(path);
    if (!found)
        return;
    struct stat status = *found;
    switch (askSocket(address)) {
    case SocketAnswer::listening:
        throw channelError(path, "another process listens on this socket");
    case SocketAnswer::notAnswering:
        throw channelError(path, "another process holds this socket and does not answer within " +
                                     std::to_string(socketAnswerDeadline.count()) +
                                     " ms (stopped, or too busy); not replaced");
    case SocketAnswer::gone:
        return;
    case SocketAnswer::stale:
        break;
    }
    // Only the stale socket that was asked: a program that claims the path without the lock
    // may have put its own there meanwhile.
    removeIfOurs(path, status.st_dev, status.st_ino);
    if (::lstat(path.c_str(), &status) == 0 || errno != ENOENT)
        throw channelError(path, "cannot remove the stale socket, or another took its place");
}

} // namespace

bool peerIsUs(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

ListeningSocket listenAt(const std::string& path) {
    const sockaddr_un address = socketAddress(path);
    // Held until the socket listens, so that the next program to claim the path finds it
    // taken, never bound and not yet listening (which would look stale).
    // A path that is plainly not ours is refused before a lock file is made beside it.
    ownSocketOrNothingAt(path);
    const ClaimLock claim(path);
    clearPath(path, address);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        throw channelError(path, systemReason("cannot create the socket"));
    // Owner-only from its first moment without the process's umask, which a library must not
    // change (another thread may be creating files): Linux gives the bound file the socket's
    // own mode, less the umask, and the umask only takes bits away. chmod below states the mode
    // for sure; every connection's peer is checked all the same.
    if (::fchmod(listener, S_IRUSR | S_IWUSR) != 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const std::string reason = systemReason("cannot bind");
        ::close(listener);
        throw channelError(path, reason);
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // What is at the path now is not known to be ours: it stays.
        const std::string reason = systemReason("cannot set up the socket");
        ::close(listener);
        throw channelError(path, reason);
    }
    ListeningSocket socket{path, listener, status.st_dev, status.st_ino};
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener, 16) != 0) {
        const std::string reason = systemReason("cannot set up the socket");
        abandon(socket);
        throw channelError(path, reason);
    }
    return socket;
}

void abandon(ListeningSocket& socket) {
    removeIfOurs(socket.path, socket.device, socket.inode);
    ::close(socket.fd);
    socket.fd = -1;
}

void removeAtExit(const ListeningSocket& socket) {
    OwnedSockets& owned = ownedSockets();
    std::lock_guard lock(owned.mutex);
    static const bool exitHandlerRegistered = std::atexit(removeOwnedSockets) == 0;
    (void)exitHandlerRegistered;
    owned.sockets.push_back({socket.path, socket.device, socket.inode, ::getpid()});
}

void release(ListeningSocket& socket) {
    {
        OwnedSockets& owned = ownedSockets();
        std::lock_guard lock(owned.mutex);
        std::erase_if(owned.sockets, [&](const OwnedSocket& entry) {
            return entry.device == socket.device && entry.inode == socket.inode &&
                   entry.path == socket.path;
        });
    }
    abandon(socket);
}

} // namespace simrack
