#pragma once
// Claiming the control channel's socket path when several programs start together: one at a
// time, under a lock file beside the socket, and with a look at the socket already there
// that never waits long for its owner.

#include <chrono>
#include <string>
#include <sys/un.h>

namespace simrack {

// Held while this program claims a socket path: an exclusive lock on PATH.lock, which stays
// in place (removing it would let two programs hold locks on two files of that name). The
// programs that claim the path one after the other each find the socket as the one before
// left it: listening, never bound and not yet listening.
class ClaimLock {
public:
    // Waits for the lock up to a deadline that any claim in progress keeps; throws
    // std::runtime_error with a one-line reason after it, or at once when the lock file cannot
    // be used or is not safe from other users: not a regular file of ours with mode 0600, or
    // in a directory that others can write and is not sticky.
    explicit ClaimLock(const std::string& socketPath);
    ~ClaimLock();
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

private:
    int fd_ = -1;
};

enum class SocketAnswer {
    listening,    // a connection was taken: someone serves the socket
    stale,        // nobody listens on it
    gone,         // nothing is at the path any more
    notAnswering, // its owner takes no connection (stopped, or its backlog full)
};

// How long the owner of a socket may take before it counts as not answering.
inline constexpr std::chrono::milliseconds socketAnswerDeadline{500};

// Asks the socket at address with a connect that never blocks. Throws std::runtime_error with
// a one-line reason (the path first) when it cannot be asked.
SocketAnswer askSocket(const sockaddr_un& address);

} // namespace simrack
