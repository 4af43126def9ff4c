#pragma once
// A client of the simulated rack's control channel: one command line out, one reply line back,
// over the platform's ControlTransport.

#include "ControlTransport.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

class ControlClient {
public:
    // Longer replies break the channel. The longest the rack sends is the cards reply of the
    // largest rack that a rack file of 16 MiB describes: some 600,000 cards without a name,
    // under 30 MB.
    static constexpr std::size_t maxReplyBytes = std::size_t{32} << 20;
    static constexpr std::chrono::milliseconds defaultConnectTimeout{10000};

    // Connects to the socket at path, waiting up to waitForServer for a program to open it and
    // up to connectTimeout for it to take the connection; throws std::runtime_error naming the
    // path when it cannot (ControlTimeout for the second), or when the program that serves it
    // runs as another user.
    explicit ControlClient(const std::string& path,
                           std::chrono::milliseconds waitForServer = std::chrono::milliseconds(0),
                           std::chrono::milliseconds connectTimeout = defaultConnectTimeout);

    // The reply, without its line break. Throws ControlTimeout when no whole reply came within
    // replyTimeout (none: no limit), std::runtime_error when the channel breaks or the reply
    // is longer than maxReplyBytes.
    std::string send(const std::string& command,
                     std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt);

private:
    ControlTransport transport_;
    std::string pending_;      // received beyond the last reply
    std::size_t searched_ = 0; // bytes of pending_ known to hold no line break
};
