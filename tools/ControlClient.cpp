#include "ControlClient.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

ControlClient::ControlClient(const std::string& path, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error(path + ": socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0)
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            checkServer(path);
            return;
        }
        const int error = errno;
        ::close(socket_);
        socket_ = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("cannot connect to " + path + ": " + std::strerror(error));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ControlClient::checkServer(const std::string& path) {
    // In a directory that others can write to, another user may have put a socket of their
    // own at the path; whatever it answers is not the rack's.
    ucred server{};
    socklen_t size = sizeof server;
    if (::getsockopt(socket_, SOL_SOCKET, SO_PEERCRED, &server, &size) != 0) {
        const int error = errno;
        ::close(socket_);
        socket_ = -1;
        throw std::runtime_error(path + ": cannot tell who serves it: " + std::strerror(error));
    }
    if (server.uid != ::geteuid()) {
        ::close(socket_);
        socket_ = -1;
        throw std::runtime_error(path + ": served by another user (uid " +
                                 std::to_string(server.uid) + "), not by a rack of yours; refused");
    }
}

ControlClient::~ControlClient() {
    if (socket_ >= 0)
        ::close(socket_);
}

std::string ControlClient::send(const std::string& command) {
    const std::string line = command + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("control channel closed while sending " + command);
        sent += static_cast<std::size_t>(n);
    }
    for (;;) {
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string reply = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return reply;
        }
        char chunk[4096];
        const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("the control channel closed without a reply to " + command);
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}
