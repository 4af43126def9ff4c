// The control channel: a Unix stream socket on which a test or a person at the machine sends
// command lines and reads one reply line for each. Only the user who runs the rack may use it.

#include "simrack/control/ControlChannel.h"

#include "simrack/control/ChannelLines.h"
#include "simrack/control/ControlCommands.h"
#include "simrack/control/posix/ControlSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace simrack {

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
    uint64_t id = 0;
    int fd = -1;
    ChannelLines lines;    // received, not yet taken as lines
    std::string output;    // replies not yet sent
    bool broken = false;   // a send failed: closed at the next sweep
    bool running = false;  // a command that waits runs for it on a thread of its own
    std::stop_source stop; // stops that command when the client goes
    Clock::time_point lastActivity;
};

// One thread serves every client of a channel with poll, so no number of clients costs more
// than a descriptor each, up to the limit. Only a command that waits (irq) gets a thread of
// its own, at most one per client; its reply comes back through finished_ and the wake
// descriptor, and the channel joins that thread. It serves until stop is requested and the
// wake descriptor written; then it disconnects every client and joins their commands.
class Channel {
public:
    Channel(int listener, int wake, const ControlChannelLimits& limits)
        : listener_(listener)
        , wake_(wake)
        , limits_(limits) {}

    void run(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            try {
                serveOnce();
            } catch (...) {
                // Out of memory, most likely: nothing of it may end the program. The client
                // at fault has been closed; the others are served again after a breath.
                std::this_thread::sleep_for(acceptPause);
            }
        }
        while (!clients_.empty())
            close(clients_.begin());
    }

    void wake() const {
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

private:
    using ClientId = uint64_t;

    // accept failing for want of descriptors or memory: how long the listener rests.
    static constexpr auto acceptPause = std::chrono::milliseconds(100);
    // A client that does not read its replies is not read from while this much waits for it.
    static constexpr std::size_t maxPendingOutputBytes = 64 * 1024;

    void serveOnce() {
        std::vector<pollfd> polled;
        std::vector<ClientId> polledClients;
        const Clock::time_point now = Clock::now();
        const bool accepting = now >= acceptResumes_;
        polled.push_back({listener_, static_cast<short>(accepting ? POLLIN : 0), 0});
        polled.push_back({wake_, POLLIN, 0});
        for (auto& [id, client] : clients_) {
            short events = 0;
            if (wantsInput(client))
                events |= POLLIN;
            if (!client.output.empty())
                events |= POLLOUT;
            polled.push_back({client.fd, events, 0});
            polledClients.push_back(id);
        }
        if (::poll(polled.data(), polled.size(), pollTimeoutMs(now)) < 0)
            return; // EINTR; nothing else is expected with valid descriptors
        if (polled[1].revents & POLLIN)
            takeFinishedCommands();
        for (std::size_t i = 0; i < polledClients.size(); ++i) {
            const auto found = clients_.find(polledClients[i]);
            if (found == clients_.end())
                continue;
            guarded(found->first, [&](Client& client) {
                const short events = polled[i + 2].revents;
                // Gone for good (closed, not half-closed): no reply can reach it any more.
                if (events & (POLLHUP | POLLERR | POLLNVAL))
                    client.broken = true;
                else if (events & POLLIN)
                    receive(client);
                else if (events & POLLOUT) {
                    flush(client);
                    takeLines(client); // the lines held back while its replies waited
                }
            });
        }
        sweep();
        // After the sweep, so that a client which hung up before another connected has made
        // room for it: a poll that sees the new connection sees that hang-up too.
        if (polled[0].revents & POLLIN)
            acceptClients();
    }

    // Runs one step of one client; a failure closes that client only.
    template <typename Step> void guarded(ClientId id, Step step) {
        const auto found = clients_.find(id);
        if (found == clients_.end())
            return;
        try {
            step(found->second);
        } catch (...) {
            close(found);
        }
    }

    int pollTimeoutMs(Clock::time_point now) const {
        std::optional<Clock::time_point> next;
        if (now < acceptResumes_)
            next = acceptResumes_;
        for (const auto& [id, client] : clients_) {
            if (!client.running) {
                const Clock::time_point idleEnd = client.lastActivity + limits_.idleTimeout;
                next = next ? std::min(*next, idleEnd) : idleEnd;
            }
        }
        if (!next)
            return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        return static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 60'000));
    }

    bool wantsInput(const Client& client) const {
        return !client.lines.inputClosed() && !client.running &&
               client.output.size() < maxPendingOutputBytes && !client.lines.hasCompleteLine();
    }

    void acceptClients() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                // Out of descriptors or memory: give the process a moment rather than spin.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    acceptResumes_ = Clock::now() + acceptPause;
                return;
            }
            if (!peerIsUs(fd)) {
                ::close(fd);
                continue;
            }
            if (clients_.size() >= limits_.maxConnections) {
                static constexpr char refusal[] = "error: too many connections\n";
                (void)!::send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(fd);
                continue;
            }
            const ClientId id = nextId_++;
            Client& client = clients_[id];
            client.id = id;
            client.fd = fd;
            client.lastActivity = Clock::now();
        }
    }

    void receive(Client& client) {
        char chunk[4096];
        const ssize_t got = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (got < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                client.broken = true;
            return;
        }
        if (got == 0)
            client.lines.closeInput();
        else
            client.lines.append(chunk, static_cast<std::size_t>(got));
        client.lastActivity = Clock::now();
        takeLines(client);
    }

    // Runs the client's complete lines, in order, while it has no command running and reads
    // its replies.
    void takeLines(Client& client) {
        while (!client.running && !client.broken && client.output.size() < maxPendingOutputBytes) {
            const std::optional<ChannelLines::Next> next = client.lines.take();
            if (!next)
                return;
            if (next->tooLong)
                answer(client, ChannelLines::tooLongReply);
            else
                runLine(client, next->line);
        }
    }

    void runLine(Client& client, const std::string& line) {
        if (!commandMayWait(line)) {
            answer(client, replyTo(line, {}));
            return;
        }
        const ClientId id = client.id;
        std::thread& command = commands_[id]; // made before the thread, which it then owns
        try {
            command = std::thread([this, id, line, stop = client.stop.get_token()] {
                finish(id, replyTo(line, stop));
            });
            client.running = true;
        } catch (const std::system_error& error) {
            commands_.erase(id);
            // Out of threads: this client is told, the others are not touched.
            answer(client, std::string("error: cannot run the command now: ") + error.what());
        }
    }

    static std::string replyTo(const std::string& line, std::stop_token stop) {
        try {
            return executeCommand(line, std::move(stop));
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }

    // On the thread of a command that waited.
    void finish(ClientId id, std::string text) noexcept {
        try {
            {
                std::lock_guard lock(finishedMutex_);
                finished_.emplace_back(id, std::move(text));
            }
            wake();
        } catch (...) {
            // Out of memory: the reply is lost and the client closes as idle.
        }
    }

    void takeFinishedCommands() {
        uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
        std::vector<std::pair<ClientId, std::string>> replies;
        {
            std::lock_guard lock(finishedMutex_);
            replies.swap(finished_);
        }
        for (const auto& [id, text] : replies) {
            joinCommand(id);
            if (!clients_.contains(id))
                continue; // the client went while its command ran
            guarded(id, [this, &reply = text](Client& client) {
                client.running = false;
                client.lastActivity = Clock::now();
                answer(client, reply);
                takeLines(client);
            });
        }
    }

    static void answer(Client& client, const std::string& text) {
        client.output += text;
        client.output.push_back('\n');
        flush(client);
    }

    static void flush(Client& client) {
        while (!client.output.empty()) {
            const ssize_t sent = ::send(client.fd, client.output.data(), client.output.size(),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    client.broken = true;
                return;
            }
            client.output.erase(0, static_cast<std::size_t>(sent));
            client.lastActivity = Clock::now();
        }
    }

    // Closes the clients that are done, gone or idle.
    void sweep() {
        const Clock::time_point now = Clock::now();
        for (auto it = clients_.begin(); it != clients_.end();) {
            Client& client = it->second;
            const bool done = client.lines.inputClosed() && !client.running &&
                              client.output.empty() && !client.lines.hasCompleteLine();
            const bool idle = !client.running && now - client.lastActivity >= limits_.idleTimeout;
            // Told only when no reply is half sent, so the notice never lands inside one.
            if (idle && !client.broken && client.output.empty()) {
                const std::string notice = idleNotice(limits_.idleTimeout) + "\n";
                (void)!::send(client.fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            if (client.broken || done || idle)
                it = close(it);
            else
                ++it;
        }
    }

    // The thread of the client's command, once its reply is in or the client has gone: it
    // returns at once then.
    void joinCommand(ClientId id) {
        const auto command = commands_.find(id);
        if (command == commands_.end())
            return;
        command->second.join();
        commands_.erase(command);
    }

    std::map<ClientId, Client>::iterator close(std::map<ClientId, Client>::iterator client) {
        // A command still running for it stops raising interrupts nobody will hear of.
        client->second.stop.request_stop();
        joinCommand(client->first);
        ::close(client->second.fd);
        return clients_.erase(client);
    }

    const int listener_;
    const int wake_; // an eventfd: written when a command that waited has finished
    const ControlChannelLimits limits_;
    // Only the channel's thread touches these.
    std::map<ClientId, Client> clients_;
    // The threads of the commands that wait, joined when their reply is in or their client goes.
    std::map<ClientId, std::thread> commands_;
    ClientId nextId_ = 1;
    Clock::time_point acceptResumes_{};

    std::mutex finishedMutex_; // protects finished_
    std::vector<std::pair<ClientId, std::string>> finished_;
};

} // namespace

class ControlChannel::Serving {
public:
    Serving(ListeningSocket socket, int wake, const ControlChannelLimits& limits)
        : socket_(std::move(socket))
        , wake_(wake)
        , channel_(socket_.fd, wake, limits) {}

    void start() {
        thread_ = std::jthread([this](std::stop_token stop) { channel_.run(stop); });
    }

    // A child of fork has the channel's memory but not its thread.
    bool inForkedChild() const { return ::getpid() != owner_; }

    ~Serving() {
        if (thread_.joinable()) {
            thread_.request_stop();
            channel_.wake();
            thread_.join();
        }
        ::close(wake_);
        release(socket_);
    }

    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    ListeningSocket socket_;
    const int wake_;
    const pid_t owner_ = ::getpid();
    Channel channel_;
    std::jthread thread_;
};

ControlChannel::ControlChannel(std::unique_ptr<Serving> serving)
    : serving_(std::move(serving)) {}
ControlChannel::ControlChannel(ControlChannel&&) noexcept = default;
ControlChannel& ControlChannel::operator=(ControlChannel&&) noexcept = default;

ControlChannel::~ControlChannel() {
    // Its thread, and its commands' threads, cannot be joined here, and the socket stays the
    // parent's: the child lets it all go as it is.
    if (serving_ && serving_->inForkedChild())
        (void)serving_.release();
}

ControlChannel startControlChannel(const std::string& path, const ControlChannelLimits& limits) {
    ListeningSocket socket = listenAt(path);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const std::string reason = systemReason("cannot set up the socket");
        abandon(socket);
        throw channelError(path, reason);
    }
    std::unique_ptr<ControlChannel::Serving> serving;
    try {
        serving = std::make_unique<ControlChannel::Serving>(socket, wake, limits);
    } catch (const std::exception& error) {
        ::close(wake);
        abandon(socket);
        throw channelError(path, std::string("cannot start serving: ") + error.what());
    }
    removeAtExit(socket);
    try {
        serving->start();
    } catch (const std::exception& error) {
        // The serving state closes the socket and removes it, and the wake descriptor.
        serving.reset();
        throw channelError(path, std::string("cannot start serving: ") + error.what());
    }
    return ControlChannel(std::move(serving));
}

} // namespace simrack
