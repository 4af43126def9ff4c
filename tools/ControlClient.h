#pragma once
// A client of the simulated rack's control channel: one command line out, one reply line back.

#include <chrono>
#include <string>

class ControlClient {
public:
    // Connects to the socket at path, waiting up to timeout for a program to open it; throws
    // std::runtime_error naming the path when it cannot, or when the program that serves it
    // runs as another user.
    explicit ControlClient(const std::string& path,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // The reply, without its line break; throws std::runtime_error when the channel breaks.
    std::string send(const std::string& command);

private:
    void checkServer(const std::string& path);
    int socket_ = -1;
    std::string pending_; // received beyond the last reply
};
