#pragma once
// The byte stream to the rack's control channel. This header is the whole of what differs by
// platform: ControlTransportPosix.cpp speaks over a Unix stream socket; another platform
// gives its own file with the same class. Everything that may block takes a deadline.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

using ControlClock = std::chrono::steady_clock;
// No value: wait as long as it takes.
using ControlDeadline = std::optional<ControlClock::time_point>;

// A deadline passed before the channel answered.
class ControlTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ControlTransport {
public:
    // Connects to the channel at path. A channel that is not there (no socket, or nobody
    // listening) is tried again until serverAppears; one that does not take the connection
    // (a rack that stopped serving, its backlog full) is waited for until connected, then
    // ControlTimeout. Throws std::runtime_error naming the path when it cannot connect, or
    // when the channel is served by another user.
    ControlTransport(const std::string& path, ControlClock::time_point serverAppears,
                     ControlClock::time_point connected);
    ~ControlTransport();
    ControlTransport(const ControlTransport&) = delete;
    ControlTransport& operator=(const ControlTransport&) = delete;

    // Throws std::runtime_error when the channel closes, ControlTimeout at the deadline.
    void sendAll(std::string_view bytes, ControlDeadline deadline);
    // Waits for bytes and stores up to size of them; 0 when the channel was closed by the
    // server. Throws std::runtime_error when the channel breaks, ControlTimeout at the deadline.
    std::size_t receiveSome(char* buffer, std::size_t size, ControlDeadline deadline);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
