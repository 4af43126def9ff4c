#include "ControlTransport.h"

#include "protocol/ChannelName.h"
#include "protocol/windows/SystemText.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

using protocol::systemMessage;
using protocol::widened;

namespace {

constexpr auto retryPause = std::chrono::milliseconds(20);

std::string systemError(const std::string& what, DWORD error) {
    return what + ": " + systemMessage(error);
}

// What is left until the deadline in milliseconds, 0 once it has passed; INFINITE for none.
DWORD waitMs(ControlDeadline deadline) {
    if (!deadline)
        return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - ControlClock::now());
    return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

class Event {
public:
    Event()
        : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!handle_)
            throw std::runtime_error(systemError("cannot create an event", ::GetLastError()));
    }
    ~Event() { ::CloseHandle(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::vector<unsigned char> tokenUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    ::CloseHandle(token);
    return user;
}

PSID sidOf(std::vector<unsigned char>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

} // namespace

struct ControlTransport::Connection {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::string path;
    Event done; // the one overlapped operation under way has ended
    ~Connection() {
        if (pipe != INVALID_HANDLE_VALUE)
            ::CloseHandle(pipe);
    }

    // Runs one overlapped read or write to its end or the deadline; the bytes it moved, or
    // nothing at the deadline. Throws with the system's reason when it fails, unless the pipe
    // was closed by the server (ERROR_BROKEN_PIPE, ERROR_NO_DATA), which gives 0.
    std::optional<DWORD> transfer(bool reading, void* buffer, std::size_t size,
                                  ControlDeadline deadline) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.get();
        ::ResetEvent(done.get());
        const DWORD count =
            static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
        const BOOL started = reading ? ::ReadFile(pipe, buffer, count, nullptr, &overlapped)
                                     : ::WriteFile(pipe, buffer, count, nullptr, &overlapped);
        if (!started && ::GetLastError() != ERROR_IO_PENDING)
            return ended(::GetLastError());
        bool late = false;
        if (::WaitForSingleObject(done.get(), waitMs(deadline)) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe, &overlapped);
            late = true;
        }
        // The buffer stays in use until the operation has ended, cancelled or not.
        DWORD moved = 0;
        if (::GetOverlappedResult(pipe, &overlapped, &moved, TRUE))
            return moved; // done after all, before the cancel reached it
        const DWORD error = ::GetLastError();
        if (late && error == ERROR_OPERATION_ABORTED)
            return std::nullopt;
        return ended(error);
    }

    DWORD ended(DWORD error) const {
        if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
            error == ERROR_PIPE_NOT_CONNECTED)
            return 0;
        throw std::runtime_error(systemError(path + ": the channel broke", error));
    }

    // Anyone may create a pipe of a name nobody serves yet; whatever a pipe of another user
    // answers is not the rack's.
    void checkServer() const {
        ULONG serverId = 0;
        if (!::GetNamedPipeServerProcessId(pipe, &serverId))
            throw std::runtime_error(
                systemError(path + ": cannot tell who serves it", ::GetLastError()));
        const HANDLE server = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId);
        if (!server)
            throw std::runtime_error(
                systemError(path + ": cannot tell who serves it", ::GetLastError()));
        std::vector<unsigned char> theirs = tokenUser(server);
        ::CloseHandle(server);
        std::vector<unsigned char> ours = tokenUser(::GetCurrentProcess());
        if (theirs.empty() || ours.empty())
            throw std::runtime_error(path + ": cannot tell who serves it");
        if (!::EqualSid(sidOf(theirs), sidOf(ours)))
            throw std::runtime_error(path + ": served by another user (process " +
                                     std::to_string(serverId) +
                                     "), not by a rack of yours; refused");
    }
};

ControlTransport::ControlTransport(const std::string& path, ControlClock::time_point serverAppears,
                                   ControlClock::time_point connected)
    : connection_(std::make_unique<Connection>()) {
    connection_->path = path;
    if (const std::optional<std::string> fault = protocol::channelNameFault(path))
        throw std::runtime_error(path + ": " + *fault);
    const std::wstring name = widened(path);
    // A server that appears late still gets its time to take the connection.
    connected = std::max(connected, serverAppears);
    for (;;) {
        connection_->pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (connection_->pipe != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_BUSY) {
            // Every instance taken: the server has not come round to the next client yet.
            const DWORD left = waitMs(connected);
            if (left == 0)
                throw ControlTimeout("cannot connect to " + path +
                                     ": the channel takes no connection (its server does not "
                                     "serve)");
            ::WaitNamedPipeW(name.c_str(), left);
            continue;
        }
        if (error != ERROR_FILE_NOT_FOUND || ControlClock::now() >= serverAppears)
            throw std::runtime_error(systemError("cannot connect to " + path, error));
        std::this_thread::sleep_for(retryPause);
    }
    connection_->checkServer();
}

ControlTransport::~ControlTransport() = default;

void ControlTransport::sendAll(std::string_view bytes, ControlDeadline deadline) {
    while (!bytes.empty()) {
        const std::optional<DWORD> sent =
            connection_->transfer(false, const_cast<char*>(bytes.data()), bytes.size(), deadline);
        if (!sent)
            throw ControlTimeout(connection_->path + ": the channel takes nothing more");
        if (*sent == 0)
            throw std::runtime_error(connection_->path + ": the channel closed");
        bytes.remove_prefix(*sent);
    }
}

std::size_t ControlTransport::receiveSome(char* buffer, std::size_t size,
                                          ControlDeadline deadline) {
    const std::optional<DWORD> got = connection_->transfer(true, buffer, size, deadline);
    if (!got)
        throw ControlTimeout(connection_->path + ": no reply in time");
    return *got;
}
