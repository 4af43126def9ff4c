// The control channel on Windows, a named pipe, through clients that open it as any program
// does: its replies and limits as on Linux, a client's going heard while a command waits, the
// security descriptor that admits the current user only, and the names it refuses.

#include "simrack/control/ControlChannel.h"
#include "simrack/control/RackControl.h"
#include "simrack/description/RackDescription.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;
const std::string cardsReply =
    "ok cards=1 | 0 \"Counter card\" device_id=0x2F10 base=0x300 generic";

std::string uniquePipe(const std::string& purpose) {
    static std::atomic<int> next{0};
    return "\\\\.\\pipe\\norvax-test-" + std::to_string(::GetCurrentProcessId()) + "-" + purpose +
           "-" + std::to_string(next++);
}

// One client of the pipe with blocking reads bounded by a deadline.
class PipeClient {
public:
    explicit PipeClient(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            pipe_ = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            if (pipe_ != INVALID_HANDLE_VALUE)
                break;
            if (std::chrono::steady_clock::now() > until)
                throw std::runtime_error("cannot open " + name + ": error " +
                                         std::to_string(::GetLastError()));
            if (::GetLastError() == ERROR_PIPE_BUSY)
                ::WaitNamedPipeA(name.c_str(), 100);
            else
                std::this_thread::sleep_for(10ms);
        }
        event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~PipeClient() {
        close();
        ::CloseHandle(event_);
    }
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    HANDLE handle() const { return pipe_; }

    // False when the server has closed the pipe (it may have said why first: readLine).
    bool send(const std::string& bytes) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        DWORD sent = 0;
        if (!::WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                         &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING)
            return false;
        return ::GetOverlappedResult(pipe_, &overlapped, &sent, TRUE) && sent == bytes.size();
    }

    // The next line, without its break; nothing when the server closed the pipe first.
    std::optional<std::string> readLine(std::chrono::milliseconds within = patience) {
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            OVERLAPPED overlapped{};
            overlapped.hEvent = event_;
            ::ResetEvent(event_);
            if (!::ReadFile(pipe_, chunk, sizeof chunk, nullptr, &overlapped) &&
                ::GetLastError() != ERROR_IO_PENDING)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (::WaitForSingleObject(event_, static_cast<DWORD>(std::max<int64_t>(
                                                  left.count(), 0))) != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe_, &overlapped);
                DWORD ignored = 0;
                ::GetOverlappedResult(pipe_, &overlapped, &ignored, TRUE);
                throw std::runtime_error("no line in time; so far: " + pending_);
            }
            DWORD got = 0;
            if (!::GetOverlappedResult(pipe_, &overlapped, &got, FALSE) || got == 0)
                return std::nullopt;
            pending_.append(chunk, got);
        }
    }

    // The reply to the line, or what the server said before it closed the pipe.
    std::string ask(const std::string& line) {
        send(line + "\n");
        return readLine().value_or("(closed)");
    }

    void close() {
        if (pipe_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    std::string pending_;
};

simrack::RackDescription oneGenericCard() {
    simrack::RackDescription rack;
    simrack::CardDescription card;
    card.name = "Counter card";
    card.deviceId = 0x2F10;
    card.base = 0x300;
    rack.cards.push_back(card);
    return rack;
}

class NamedPipeChannelTest : public ::testing::Test {
protected:
    void SetUp() override { simrack::installRack(oneGenericCard()); }
    // Ends as aborted any wait a test left behind.
    void TearDown() override { simrack::installRack({}); }

    std::string serve(const std::string& purpose,
                      const simrack::ControlChannelLimits& limits = {}) {
        std::string name = uniquePipe(purpose);
        channels.push_back(simrack::startControlChannel(name, limits));
        return name;
    }
    std::vector<simrack::ControlChannel> channels; // served for the test's duration
};

TEST_F(NamedPipeChannelTest, AnswersEachLineInOrderAsOnLinux) {
    PipeClient client(serve("replies"));
    ASSERT_TRUE(client.send("cards\nstate 0\nno-such-command\n"));
    EXPECT_EQ(client.readLine(), cardsReply);
    const std::optional<std::string> state = client.readLine();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->rfind("ok pending=none ", 0), 0u) << *state;
    const std::optional<std::string> unknown = client.readLine();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->rfind("error: unknown command ", 0), 0u) << *unknown;
}

TEST_F(NamedPipeChannelTest, ALineTooLongIsRefusedOnceAndSkipped) {
    PipeClient client(serve("long"));
    ASSERT_TRUE(client.send(std::string(1025, 'x')));
    ASSERT_TRUE(client.send(std::string(3000, 'y') + "\ncards\n"));
    EXPECT_EQ(client.readLine(), "error: line too long");
    EXPECT_EQ(client.readLine(), cardsReply);
}

TEST_F(NamedPipeChannelTest, OneClientMoreThanTheLimitIsToldAndClosed) {
    simrack::ControlChannelLimits limits;
    limits.maxConnections = 2;
    const std::string name = serve("limit", limits);
    PipeClient first(name), second(name);
    // Both served: each has its session before the third comes.
    EXPECT_EQ(first.ask("cards"), cardsReply);
    EXPECT_EQ(second.ask("cards"), cardsReply);
    PipeClient third(name);
    EXPECT_EQ(third.readLine(), "error: too many connections");
    EXPECT_EQ(third.readLine(), std::nullopt);
    // A client that goes makes room.
    first.close();
    const auto until = std::chrono::steady_clock::now() + patience;
    std::string answer;
    while (std::chrono::steady_clock::now() < until) {
        PipeClient next(name);
        answer = next.ask("cards");
        if (answer != "error: too many connections")
            break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(answer, cardsReply);
}

TEST_F(NamedPipeChannelTest, AnIdleClientIsToldAndClosed) {
    simrack::ControlChannelLimits limits;
    limits.idleTimeout = 300ms;
    PipeClient client(serve("idle", limits));
    EXPECT_EQ(client.ask("cards"), cardsReply);
    EXPECT_EQ(client.readLine(), "error: closed after 300 ms without a command");
    EXPECT_EQ(client.readLine(), std::nullopt);
}

TEST_F(NamedPipeChannelTest, ACommandThatWaitsStopsWhenItsClientGoes) {
    PipeClient client(serve("gone"));
    // A program that waits on card 0 again and again, so that irq has every interrupt taken.
    std::atomic<bool> waiting{true};
    std::thread program([&waiting] {
        while (waiting.load() && WaitForIRQ(0) != 0) {
        }
    });
    ASSERT_TRUE(client.send("irq 0 100000000\n"));
    const auto until = std::chrono::steady_clock::now() + patience;
    while (simrack::cardState(0).taken < 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    client.close();
    // Raising stops: the count settles.
    uint64_t before = simrack::cardState(0).raised;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(200ms);
        const uint64_t now = simrack::cardState(0).raised;
        settled = now == before;
        before = now;
    }
    waiting.store(false);
    while (AbortRequest(0) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    program.join();
    EXPECT_GE(simrack::cardState(0).taken, 100u);
    EXPECT_TRUE(settled) << "interrupts were still raised after the client went";
}

TEST_F(NamedPipeChannelTest, DestroyedItDisconnectsItsClientsAndFreesTheName) {
    const std::string name = uniquePipe("owned");
    std::optional<simrack::ControlChannel> channel(simrack::startControlChannel(name));
    PipeClient quiet(name), waiting(name);
    ASSERT_EQ(quiet.ask("cards"), cardsReply);
    // irq holds its interrupt up to 5 s for a wait that never comes, on a thread of its own.
    ASSERT_TRUE(waiting.send("irq 0\n"));
    const auto until = std::chrono::steady_clock::now() + patience;
    while (simrack::cardState(0).raised == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(simrack::cardState(0).raised, 1u);

    const auto destroying = std::chrono::steady_clock::now();
    channel.reset();
    // Stopped, not waited out: irq alone would hold its session for 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, 3s);
    EXPECT_EQ(quiet.readLine(), std::nullopt);
    EXPECT_EQ(waiting.readLine(), std::nullopt);
    quiet.close();
    waiting.close();
    // No instance of the pipe is left: the name is free for the next channel.
    const simrack::ControlChannel next = simrack::startControlChannel(name);
    PipeClient client(name);
    EXPECT_EQ(client.ask("cards"), cardsReply);
}

// The pipe's security descriptor as a client sees it: owned by the user who runs the rack,
// with one entry, which gives that user full access.
TEST_F(NamedPipeChannelTest, OnlyTheCurrentUserMayOpenThePipe) {
    PipeClient client(serve("security"));
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(client.handle(), SE_KERNEL_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    EXPECT_TRUE(owner && ::EqualSid(owner, me));
    ASSERT_NE(dacl, nullptr) << "a null DACL admits everyone";
    ASSERT_EQ(dacl->AceCount, 1);
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &entry));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), me));
    ::LocalFree(descriptor);
}

TEST_F(NamedPipeChannelTest, RefusesANameThatIsNoPipeAndOneServedAlready) {
    for (const std::string& bad : {std::string("C:\\temp\\rack.sock"), std::string("\\\\.\\pipe\\"),
                                   std::string("\\\\.\\pipe\\a\\b")}) {
        try {
            const simrack::ControlChannel taken = simrack::startControlChannel(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      bad + ": not a usable pipe name (\\\\.\\pipe\\ and 1 to 256 characters "
                            "without a backslash)");
        }
    }
    const std::string name = serve("taken");
    try {
        const simrack::ControlChannel second = simrack::startControlChannel(name);
        ADD_FAILURE() << "a second channel served " << name;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), name + ": another process serves this pipe");
    }
    PipeClient client(name);
    EXPECT_EQ(client.ask("cards"), cardsReply);
}

// Windows leaves the thread's code alone on success, and so must the rack, whatever the system
// calls inside it set.
TEST_F(NamedPipeChannelTest, TheLastErrorIsTheSystemsAndASuccessLeavesItAlone) {
    EXPECT_EQ(AbortRequest(0), 0u); // nothing pending
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(NORVAX_ERROR_NOT_FOUND));
    ::SetLastError(4321);
    EXPECT_EQ(GetNumCards(), 1u);
    uint32_t deviceId = 0, base = 0, nameSize = 64;
    char name[64];
    EXPECT_NE(QueryCardInfo(0, &deviceId, &base, &nameSize, name), 0u);
    EXPECT_EQ(::GetLastError(), 4321u);
}

} // namespace
