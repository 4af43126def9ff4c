#pragma once
// A test's connection to a control channel: lines out, reply lines back, and what the channel
// has sent that the test has not read yet.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/un.h>

namespace racktest {

sockaddr_un addressOf(const std::string& path);
// A socket file with nobody listening, as a process that was killed leaves it.
void leaveStaleSocket(const std::string& path);

// One client connection; every read gives up after patience.
class ChannelClient {
public:
    explicit ChannelClient(const std::string& path);
    ~ChannelClient();
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    bool connected() const { return connected_; }
    // The process that serves the channel, or -1 when not connected.
    int serverProcess() const;
    void send(const std::string& text);
    std::optional<std::string> readLine();
    std::optional<std::string> ask(const std::string& line);
    // As ask, on a connection that the channel may refuse: the channel sends its refusal and
    // closes as soon as it takes the connection, maybe before the line goes out, and the
    // refusal is read even then.
    std::optional<std::string> askOrHearRefusal(const std::string& line);
    // No more lines from this side; replies still come.
    void halfClose();
    // Whether the channel has closed its side, after every line it sent.
    bool closedByTheChannel();
    // Whether a line from the channel, or its close, comes within the time.
    bool answersWithin(std::chrono::milliseconds time) const;
    // The bytes the channel has sent that wait in the socket, unread.
    std::size_t unreadBytes() const;

private:
    int fd_;
    bool connected_ = false;
    std::string received_;
};

} // namespace racktest
