#include "ControlTransport.h"

#include "protocol/ChannelName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto retryPause = std::chrono::milliseconds(20);

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// What is left until the deadline, at least 1 ms while it has not passed; -1 for none.
int pollTimeoutMs(ControlDeadline deadline) {
    if (!deadline)
        return -1;
    // Rounded up, since 0.4 ms cut down to 0 would count as a passed deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - ControlClock::now());
    if (left.count() <= 0)
        return 0;
    // The cap of 2^30 ms, about 12 days, keeps the value within an int; waitFor simply polls again
    // when a capped wait runs out.
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
}

} // namespace

struct ControlTransport::Connection {
    // -1 stands for no socket, and the destructor then closes nothing.
    int socket = -1;
    std::string path;
    ~Connection() {
        if (socket >= 0)
            ::close(socket);
    }

    // True when the socket is ready for events before the deadline.
    bool waitFor(short events, ControlDeadline deadline) const {
        for (;;) {
            const int timeoutMs = pollTimeoutMs(deadline);
            pollfd watched{socket, events, 0};
            const int ready = ::poll(&watched, 1, timeoutMs);
            // poll also reports errors and hang-ups, which were not asked for; the send or recv
            // that follows finds out which it was.
            if (ready > 0)
                return true;
            // A signal is no failure: the loop goes round and works out the remaining time afresh.
            if (ready < 0 && errno != EINTR)
                throw std::runtime_error(systemError(path + ": poll", errno));
            // A poll that ran out counts as the deadline when its timeout was already 0; after any
            // other, one last look is taken.
            if (ready == 0 && timeoutMs == 0)
                return false;
        }
    }

    // A blocking connect that gives up at the deadline: on a Unix socket the send timeout
    // bounds the wait for room in the server's backlog.
    int connectUntil(const sockaddr_un& address, ControlClock::time_point deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::microseconds>(deadline - ControlClock::now());
        // A timeval of zero would mean no timeout at all, so a passed deadline has to return here.
        // EAGAIN is also what a connect that ran out of time gives, so the caller handles both
        // alike.
        if (left.count() <= 0)
            return EAGAIN;
        timeval limit{};
        // timeval wants seconds and microseconds apart: 1.5 s is 1,500,000 us, giving 1 and
        // 500,000.
        limit.tv_sec = static_cast<time_t>(left.count() / 1000000);
        limit.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
        if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
            return errno;
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return 0;
        return errno;
    }

    // In a directory that others can write to, another user may have put a socket of their
    // own at the path; whatever it answers is not the rack's.
    void checkServer() const {
        // The kernel supplies these credentials, not the peer. The comparison is with the
        // effective user id, and no exception is made for root.
        ucred server{};
        socklen_t size = sizeof server;
        if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &server, &size) != 0)
            throw std::runtime_error(systemError(path + ": cannot tell who serves it", errno));
        if (server.uid != ::geteuid())
            throw std::runtime_error(path + ": served by another user (uid " +
                                     std::to_string(server.uid) +
                                     "), not by a rack of yours; refused");
    }

    // From here on every wait is a poll with its own deadline.
    void becomeNonBlocking() const {
        // A zero timeval lifts the send timeout that connectUntil set.
        const timeval none{};
        // The present flags are read first so that O_NONBLOCK is added to them instead of
        // replacing them.
        const int flags = ::fcntl(socket, F_GETFL);
        if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0 || flags < 0 ||
            ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
            throw std::runtime_error(systemError(path + ": socket options", errno));
    }
};

ControlTransport::ControlTransport(const std::string& path, ControlClock::time_point serverAppears,
                                   ControlClock::time_point connected)
    : connection_(std::make_unique<Connection>()) {
    connection_->path = path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (const std::optional<std::string> fault = protocol::channelNameFault(path))
        throw std::runtime_error(path + ": " + *fault);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A server that appears late still gets its time to take the connection.
    connected = std::max(connected, serverAppears);
    for (;;) {
        connection_->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connection_->socket < 0)
            throw std::runtime_error(systemError("socket", errno));
        const int error = connection_->connectUntil(address, connected);
        if (error == 0)
            break;
        ::close(connection_->socket);
        connection_->socket = -1;
        if (error == EAGAIN || error == EINPROGRESS)
            throw ControlTimeout("cannot connect to " + path +
                                 ": the channel takes no connection (its server does not serve)");
        const bool absent = error == ENOENT || error == ECONNREFUSED;
        if (!absent && error != EINTR)
            throw std::runtime_error(systemError("cannot connect to " + path, error));
        if (absent && ControlClock::now() >= serverAppears)
            throw std::runtime_error(systemError("cannot connect to " + path, error));
        if (absent)
            std::this_thread::sleep_for(retryPause);
    }
    connection_->checkServer();
    connection_->becomeNonBlocking();
}

// Defined here because unique_ptr needs the complete Connection to delete it.
ControlTransport::~ControlTransport() = default;

void ControlTransport::sendAll(std::string_view bytes, ControlDeadline deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error return; otherwise SIGPIPE would by default end
        // the process. The socket may take part of the bytes, and the rest goes in the next round.
        const ssize_t sent = ::send(connection_->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!connection_->waitFor(POLLOUT, deadline))
                throw ControlTimeout(connection_->path + ": the channel takes nothing more");
            continue;
        }
        throw std::runtime_error(connection_->path + ": the channel closed");
    }
}

std::size_t ControlTransport::receiveSome(char* buffer, std::size_t size,
                                          ControlDeadline deadline) {
    for (;;) {
        const ssize_t got = ::recv(connection_->socket, buffer, size, 0);
        // 0 is the server's orderly close and is passed on as such; ControlClient::send turns it
        // into an exception.
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw std::runtime_error(systemError(connection_->path + ": the channel broke", errno));
        // Reached when nothing is there to read, so bytes that have already arrived are delivered
        // even after the deadline.
        if (!connection_->waitFor(POLLIN, deadline))
            throw ControlTimeout(connection_->path + ": no reply in time");
    }
}
