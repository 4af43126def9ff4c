// The control channel on Windows: a named pipe (\\.\pipe\NAME) on which a test or a person at
// the machine sends command lines and reads one reply line for each. Its security descriptor
// admits the user who runs the rack only, and no client on another machine.

#include "simrack/control/ControlChannel.h"

#include "protocol/ChannelName.h"
#include "protocol/windows/SystemText.h"
#include "simrack/control/ChannelLines.h"
#include "simrack/control/ControlCommands.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace simrack {

using protocol::systemMessage;
using protocol::widened;

namespace {

constexpr DWORD pipeBufferBytes = 64 * 1024;
// While a command that waits runs, the client's next lines are read (so that its going is
// heard) up to this much, and then held back until the command has answered.
constexpr std::size_t maxHeldInputBytes = 64 * 1024;
// ConnectNamedPipe failing for want of memory or handles: how long the listener rests.
constexpr auto acceptPause = std::chrono::milliseconds(100);

std::runtime_error channelError(const std::string& path, const std::string& reason) {
    return std::runtime_error(path + ": " + reason);
}

std::string systemReason(const char* step, DWORD code = ::GetLastError()) {
    return std::string(step) + ": " + systemMessage(code);
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (handle_)
            ::CloseHandle(handle_);
    }
    Handle(Handle&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

Handle newEvent() {
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        throw std::runtime_error(systemReason("cannot create an event"));
    return event;
}

// The pipe's name for the W calls, once the channel's rule for names lets it pass.
std::wstring pipeName(const std::string& path) {
    if (const std::optional<std::string> fault = protocol::channelNameFault(path))
        throw channelError(path, *fault);
    return widened(path);
}

// A security descriptor whose one entry gives the user who runs the rack full access, and
// nobody else any; owned by that user.
class CurrentUserOnly {
public:
    CurrentUserOnly() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            throw std::runtime_error(systemReason("cannot read the process's user"));
        const Handle owned(token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size);
        if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size))
            throw std::runtime_error(systemReason("cannot read the process's user"));
        wchar_t* sid = nullptr;
        if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
            throw std::runtime_error(systemReason("cannot read the process's user"));
        // P: no entries inherited from anywhere; the one entry: generic all to the user.
        const std::wstring sddl = std::wstring(L"O:") + sid + L"D:P(A;;GA;;;" + sid + L")";
        ::LocalFree(sid);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &descriptor_, nullptr))
            throw std::runtime_error(systemReason("cannot make the pipe's security descriptor"));
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~CurrentUserOnly() { ::LocalFree(descriptor_); }
    CurrentUserOnly(const CurrentUserOnly&) = delete;
    CurrentUserOnly& operator=(const CurrentUserOnly&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// One client on one pipe instance, served by a thread of its own: reads its lines, runs
// them in order and writes each reply, running a command that waits (irq) on a second thread
// while the client's going is still heard.
class Session {
public:
    // stopping: set when the channel stops serving; the session then ends.
    Session(Handle pipe, const ControlChannelLimits& limits, HANDLE stopping)
        : pipe_(std::move(pipe))
        , limits_(limits)
        , stopping_(stopping)
        , readDone_(newEvent())
        , writeDone_(newEvent())
        , commandDone_(newEvent()) {}

    ~Session() {
        // A command still running for the client stops raising interrupts nobody will hear of.
        stop_.request_stop();
        if (command_.joinable())
            command_.join();
        cancelRead();
    }

    void serve() {
        lastActivity_ = Clock::now();
        while (!broken_) {
            if (!readPending_ &&
                (running_ ? lines_.bufferedBytes() < maxHeldInputBytes : !lines_.hasCompleteLine()))
                startRead();
            if (broken_ || (!readPending_ && !running_))
                return;
            HANDLE waited[3];
            DWORD count = 0;
            waited[count++] = stopping_;
            if (readPending_)
                waited[count++] = readDone_.get();
            if (running_)
                waited[count++] = commandDone_.get();
            const DWORD result = ::WaitForMultipleObjects(count, waited, FALSE, waitMs());
            if (result == WAIT_TIMEOUT) {
                if (!running_ && Clock::now() - lastActivity_ >= limits_.idleTimeout) {
                    write(idleNotice(limits_.idleTimeout) + "\n");
                    return;
                }
                continue;
            }
            if (result >= WAIT_OBJECT_0 + count)
                return;
            const HANDLE signalled = waited[result - WAIT_OBJECT_0];
            if (signalled == stopping_)
                return;
            if (signalled == readDone_.get())
                finishRead();
            else
                finishCommand();
            takeLines();
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    DWORD waitMs() const {
        if (running_)
            return INFINITE;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            lastActivity_ + limits_.idleTimeout - Clock::now());
        return static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, 60'000));
    }

    void startRead() {
        readOverlapped_ = OVERLAPPED{};
        readOverlapped_.hEvent = readDone_.get();
        ::ResetEvent(readDone_.get());
        if (::ReadFile(pipe_.get(), readBuffer_, sizeof readBuffer_, nullptr, &readOverlapped_) ||
            ::GetLastError() == ERROR_IO_PENDING)
            readPending_ = true;
        else
            broken_ = true; // the client has gone
    }

    void finishRead() {
        readPending_ = false;
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe_.get(), &readOverlapped_, &got, FALSE) &&
            ::GetLastError() != ERROR_MORE_DATA) {
            broken_ = true;
            return;
        }
        lines_.append(readBuffer_, got);
        lastActivity_ = Clock::now();
    }

    void cancelRead() {
        if (!readPending_)
            return;
        ::CancelIoEx(pipe_.get(), &readOverlapped_);
        DWORD got = 0;
        // The buffer and the OVERLAPPED stay ours until the cancelled read has ended.
        ::GetOverlappedResult(pipe_.get(), &readOverlapped_, &got, TRUE);
        readPending_ = false;
    }

    void takeLines() {
        while (!running_ && !broken_) {
            const std::optional<ChannelLines::Next> next = lines_.take();
            if (!next)
                return;
            if (next->tooLong)
                answer(ChannelLines::tooLongReply);
            else
                runLine(next->line);
        }
    }

    void runLine(const std::string& line) {
        if (!commandMayWait(line)) {
            answer(replyTo(line, {}));
            return;
        }
        ::ResetEvent(commandDone_.get());
        try {
            command_ = std::thread([this, line, stop = stop_.get_token()] {
                std::string reply = replyTo(line, stop);
                std::lock_guard lock(replyMutex_);
                reply_ = std::move(reply);
                ::SetEvent(commandDone_.get());
            });
            running_ = true;
        } catch (const std::system_error& error) {
            // Out of threads: this client is told, the others are not touched.
            answer(std::string("error: cannot run the command now: ") + error.what());
        }
    }

    void finishCommand() {
        command_.join();
        running_ = false;
        lastActivity_ = Clock::now();
        std::string reply;
        {
            std::lock_guard lock(replyMutex_);
            reply = std::move(reply_);
        }
        answer(reply);
    }

    static std::string replyTo(const std::string& line, std::stop_token stop) {
        try {
            return executeCommand(line, std::move(stop));
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }

    void answer(const std::string& text) { write(text + "\n"); }

    // Writes the whole text; a client that takes none of it for the idle time is closed.
    void write(const std::string& text) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = writeDone_.get();
        ::ResetEvent(writeDone_.get());
        if (!::WriteFile(pipe_.get(), text.data(), static_cast<DWORD>(text.size()), nullptr,
                         &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            broken_ = true;
            return;
        }
        const DWORD idleMs = static_cast<DWORD>(std::clamp<int64_t>(
            limits_.idleTimeout.count(), 0, std::numeric_limits<DWORD>::max() - 1));
        const HANDLE waited[2] = {writeDone_.get(), stopping_};
        if (::WaitForMultipleObjects(2, waited, FALSE, idleMs) != WAIT_OBJECT_0)
            ::CancelIoEx(pipe_.get(), &overlapped);
        DWORD sent = 0;
        if (!::GetOverlappedResult(pipe_.get(), &overlapped, &sent, TRUE) || sent != text.size())
            broken_ = true;
        lastActivity_ = Clock::now();
    }

    Handle pipe_;
    const ControlChannelLimits limits_;
    const HANDLE stopping_;
    Handle readDone_, writeDone_, commandDone_;
    OVERLAPPED readOverlapped_{};
    char readBuffer_[4096];
    bool readPending_ = false;
    bool broken_ = false;
    bool running_ = false;
    ChannelLines lines_;
    Clock::time_point lastActivity_;
    std::stop_source stop_;
    std::thread command_;
    std::mutex replyMutex_; // protects reply_
    std::string reply_;
};

// Keeps one pipe instance waiting for the next client and gives each client that connects a
// session thread of its own, up to the limit. It serves until stop() is called; then every
// session ends, disconnecting its client, and is joined.
class Channel {
public:
    Channel(std::wstring name, Handle firstInstance, const ControlChannelLimits& limits)
        : name_(std::move(name))
        , waiting_(std::move(firstInstance))
        , limits_(limits)
        , connected_(newEvent())
        , stopping_(newEvent()) {}

    void run() {
        while (!stopped(0)) {
            try {
                serveOnce();
            } catch (...) {
                // Out of memory or handles: nothing of it may end the program.
                stopped(pauseMs);
            }
        }
        for (Running& session : running_)
            session.thread.join();
        running_.clear();
    }

    // From any thread.
    void stop() const { ::SetEvent(stopping_.get()); }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    static constexpr DWORD pauseMs = static_cast<DWORD>(acceptPause.count());

    // Waits up to ms for stop(); whether it came.
    bool stopped(DWORD ms) const {
        return ::WaitForSingleObject(stopping_.get(), ms) == WAIT_OBJECT_0;
    }

    void serveOnce() {
        if (!waiting_) {
            waiting_ = Handle(newInstance(name_, security_, false));
            if (!waiting_) {
                stopped(pauseMs);
                return;
            }
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected_.get();
        ::ResetEvent(connected_.get());
        DWORD ignored = 0;
        if (!::ConnectNamedPipe(waiting_.get(), &overlapped)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_PENDING) {
                const HANDLE waited[2] = {connected_.get(), stopping_.get()};
                if (::WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0)
                    ::CancelIoEx(waiting_.get(), &overlapped);
                // The OVERLAPPED stays ours until the connect, cancelled or not, has ended.
                if (!::GetOverlappedResult(waiting_.get(), &overlapped, &ignored, TRUE) ||
                    stopped(0)) {
                    waiting_ = Handle();
                    return;
                }
            } else if (error != ERROR_PIPE_CONNECTED) {
                // A client that came and went before it was seen, or a fault of the instance.
                waiting_ = Handle();
                return;
            }
        }
        Handle client = std::move(waiting_);
        // The next instance waits at once, so that the pipe is never without one that a client,
        // or a second rack asking whether the pipe is served, can open.
        waiting_ = Handle(newInstance(name_, security_, false));
        reapEnded();
        if (running_.size() >= limits_.maxConnections) {
            refuse(client);
            return;
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto session = std::make_unique<Session>(std::move(client), limits_, stopping_.get());
        // The list's room first: a list that cannot grow once the thread runs would destroy a
        // joinable thread, which terminates the program. Now that failure drops this client.
        Running& slot = running_.emplace_back();
        slot.ended = ended;
        try {
            slot.thread = std::thread([session = std::move(session), ended]() mutable {
                try {
                    session->serve();
                } catch (...) {
                    // Out of memory: this client goes, the rest stay.
                }
                session.reset();
                ended->store(true);
            });
        } catch (...) {
            running_.pop_back();
            throw;
        }
    }

    void reapEnded() {
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->ended->load()) {
                it->thread.join();
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void refuse(const Handle& client) {
        static constexpr char refusal[] = "error: too many connections\n";
        OVERLAPPED overlapped{};
        const Handle done = newEvent();
        overlapped.hEvent = done.get();
        // The pipe's buffer takes it at once; closing (not disconnecting) lets the client read it.
        if (::WriteFile(client.get(), refusal, sizeof refusal - 1, nullptr, &overlapped) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            if (::WaitForSingleObject(done.get(), 1000) != WAIT_OBJECT_0)
                ::CancelIoEx(client.get(), &overlapped);
            DWORD sent = 0;
            ::GetOverlappedResult(client.get(), &overlapped, &sent, TRUE);
        }
    }

public:
    static HANDLE newInstance(const std::wstring& name, CurrentUserOnly& security, bool first) {
        return ::CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, pipeBufferBytes, pipeBufferBytes, 0, security.attributes());
    }

private:
    const std::wstring name_;
    CurrentUserOnly security_;
    Handle waiting_; // the instance that waits for the next client
    const ControlChannelLimits limits_;
    Handle connected_;
    Handle stopping_; // set by stop()
    std::list<Running> running_;
};

// A pipe of that name that a client can open, or whose every instance is taken, or that
// refuses us: some process serves it.
bool servedAlready(const std::wstring& name) {
    const HANDLE probe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_PIPE_BUSY || error == ERROR_ACCESS_DENIED;
}

} // namespace

class ControlChannel::Serving {
public:
    Serving(std::wstring name, Handle firstInstance, const ControlChannelLimits& limits)
        : channel_(std::move(name), std::move(firstInstance), limits) {}

    void start() {
        thread_ = std::thread([this] { channel_.run(); });
    }

    ~Serving() {
        if (thread_.joinable()) {
            channel_.stop();
            thread_.join();
        }
    }

    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    Channel channel_;
    std::thread thread_;
};

ControlChannel::ControlChannel(std::unique_ptr<Serving> serving)
    : serving_(std::move(serving)) {}
ControlChannel::ControlChannel(ControlChannel&&) noexcept = default;
ControlChannel& ControlChannel::operator=(ControlChannel&&) noexcept = default;
ControlChannel::~ControlChannel() = default;

ControlChannel startControlChannel(const std::string& path, const ControlChannelLimits& limits) {
    const std::wstring name = pipeName(path);
    // The first instance's flag makes the claim atomic on Windows; Wine does not keep it, so
    // a pipe that answers already is asked first.
    if (servedAlready(name))
        throw channelError(path, "another process serves this pipe");
    CurrentUserOnly security;
    // The first instance claims the name: it fails when any process, ours or another user's,
    // has an instance of that name already, so two racks never share one channel.
    Handle first(Channel::newInstance(name, security, true));
    if (!first) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY)
            throw channelError(path, "another process serves this pipe");
        throw channelError(path, systemReason("cannot create the pipe", error));
    }
    try {
        auto serving = std::make_unique<ControlChannel::Serving>(name, std::move(first), limits);
        serving->start();
        return ControlChannel(std::move(serving));
    } catch (const std::exception& error) {
        throw channelError(path, std::string("cannot start serving: ") + error.what());
    }
}

} // namespace simrack
