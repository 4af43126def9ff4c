// The control channel: a Unix stream socket on which a test or a person at the machine sends
// command lines and reads one reply line for each. Only the user who runs the rack may use it.

#include <simrack/RackControl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace simrack {

namespace {

constexpr std::size_t maxLineBytes = 1024;

struct OwnedSocket {
    std::string path;
    dev_t device;
    ino_t inode;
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

void removeOwnedSockets() {
    OwnedSockets& owned = ownedSockets();
    std::lock_guard lock(owned.mutex);
    for (const OwnedSocket& socket : owned.sockets) {
        // Only the socket we made: another process may have taken the path since.
        struct stat status {};
        if (::lstat(socket.path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_dev == socket.device && status.st_ino == socket.inode)
            ::unlink(socket.path.c_str());
    }
}

std::runtime_error channelError(const std::string& path, const std::string& reason) {
    return std::runtime_error(path + ": " + reason);
}

std::string systemReason(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        throw channelError(path, "not a usable socket path (1 to " +
                                     std::to_string(sizeof address.sun_path - 1) + " bytes)");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool someoneListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool connected =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// Clears the way for our socket: a stale socket of ours goes, anything else stays and stops us.
void clearPath(const std::string& path, const sockaddr_un& address) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw channelError(path, systemReason("cannot check the path"));
    }
    if (!S_ISSOCK(status.st_mode))
        throw channelError(path, "exists and is not a socket; not replaced");
    if (status.st_uid != ::geteuid())
        throw channelError(path, "is a socket of another user; not replaced");
    if (someoneListens(address))
        throw channelError(path, "another process listens on this socket");
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw channelError(path, systemReason("cannot remove the stale socket"));
}

bool sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string replyTo(const std::string& line) {
    try {
        return executeCommand(line);
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

void serveClient(int fd) {
    std::string line;
    bool discarding = false; // inside a line that was too long, up to its line break
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                if (!discarding && !sendAll(fd, replyTo(line) + "\n")) {
                    ::close(fd);
                    return;
                }
                line.clear();
                discarding = false;
            } else if (!discarding) {
                line.push_back(c);
                if (line.size() > maxLineBytes) {
                    line.clear();
                    discarding = true;
                    if (!sendAll(fd, "error: line too long\n")) {
                        ::close(fd);
                        return;
                    }
                }
            }
        }
    }
    ::close(fd);
}

bool peerIsUs(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void acceptClients(int listener) {
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: give the process a moment rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (!peerIsUs(client)) {
            ::close(client);
            continue;
        }
        // One thread per client, as an irq command may keep its client waiting for seconds.
        // Left running at exit, like the listener.
        std::thread(serveClient, client).detach();
    }
}

} // namespace

void startControlChannel(const std::string& path) {
    const sockaddr_un address = socketAddress(path);
    clearPath(path, address);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw channelError(path, systemReason("cannot create the socket"));
    // The mask makes the socket owner-only from its first moment; chmod states it for sure.
    const mode_t previousMask = ::umask(0077);
    const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        ::close(listener);
        errno = bindError;
        throw channelError(path, systemReason("cannot bind"));
    }
    struct stat status {};
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::lstat(path.c_str(), &status) != 0 ||
        ::listen(listener, 16) != 0) {
        const std::string reason = systemReason("cannot set up the socket");
        ::unlink(path.c_str());
        ::close(listener);
        throw channelError(path, reason);
    }
    {
        OwnedSockets& owned = ownedSockets();
        std::lock_guard lock(owned.mutex);
        static const bool exitHandlerRegistered = std::atexit(removeOwnedSockets) == 0;
        (void)exitHandlerRegistered;
        owned.sockets.push_back({path, status.st_dev, status.st_ino});
    }
    std::thread(acceptClients, listener).detach();
}

} // namespace simrack
