#pragma once
// The control channel's Unix socket: its path claimed, made owner-only and listened on; who
// is at the other end of a connection; and the socket removed at exit while it is still ours.

#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace simrack {

struct ListeningSocket {
    std::string path;
    int fd = -1; // non-blocking
    dev_t device = 0;
    ino_t inode = 0;
};

// Under the claim lock, clears the way (a stale socket of ours goes; anything else, a socket
// whose owner does not answer included, stays and stops us), binds and listens. Throws
// std::runtime_error with a one-line reason.
ListeningSocket listenAt(const std::string& path);
// Gives the socket up when serving it could not start: closed, and its path removed while
// the socket there is this one.
void abandon(ListeningSocket& socket);
// The socket's path is removed when the process exits, unless another took it meanwhile.
void removeAtExit(const ListeningSocket& socket);
// Ends serving it: no longer removed at exit, closed, and its path removed while the socket
// there is this one.
void release(ListeningSocket& socket);

// The connection's peer runs as our user.
bool peerIsUs(int fd);

std::runtime_error channelError(const std::string& path, const std::string& reason);
// The step and the system's reason for the last failure (errno).
std::string systemReason(const char* step);

} // namespace simrack
