#include "ChannelClient.h"

#include "RackTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace racktest {

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated;
    // a longer one is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

void leaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    // Closing a bound socket does not remove its file, so the path remains with nobody listening.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

ChannelClient::ChannelClient(const std::string& path)
    : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_un address = addressOf(path);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Bounds each receive, so a silent channel makes readLine return nothing instead of hanging
    // the test.
    const timeval timeout{static_cast<time_t>(patience.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

int ChannelClient::serverProcess() const {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (!connected_ || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return -1;
    return peer.pid;
}

ChannelClient::~ChannelClient() {
    ::close(fd_);
}

void ChannelClient::send(const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed assertion rather than a SIGPIPE
    // that kills the test process.
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
}

std::optional<std::string> ChannelClient::readLine() {
    for (;;) {
        if (std::optional<std::string> line = takeLine(received_))
            return line;
        char chunk[4096];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            return std::nullopt;
        received_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> ChannelClient::ask(const std::string& line) {
    send(line + "\n");
    return readLine();
}

std::optional<std::string> ChannelClient::askOrHearRefusal(const std::string& line) {
    const std::string text = line + "\n";
    const ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(sent == static_cast<ssize_t>(text.size()) || (sent < 0 && errno == EPIPE))
        << "send: " << std::strerror(errno);
    return readLine();
}

// Ends only the sending side; replies can still be read.
void ChannelClient::halfClose() {
    ::shutdown(fd_, SHUT_WR);
}

bool ChannelClient::closedByTheChannel() {
    char byte;
    // Zero from recv means an orderly close, while a timeout gives -1 and so false. A waiting byte
    // would be consumed.
    return received_.empty() && ::recv(fd_, &byte, 1, 0) == 0;
}

bool ChannelClient::answersWithin(std::chrono::milliseconds time) const {
    if (received_.find('\n') != std::string::npos)
        return true;
    pollfd watched{fd_, POLLIN, 0};
    // Poll also reports a hang-up, so a closed connection counts as well.
    return ::poll(&watched, 1, static_cast<int>(time.count())) == 1;
}

std::size_t ChannelClient::unreadBytes() const {
    int bytes = 0;
    return ::ioctl(fd_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
}

} // namespace racktest
