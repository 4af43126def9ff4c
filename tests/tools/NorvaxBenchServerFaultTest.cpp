// norvax-bench against a control channel that misbehaves: a server that never answers, one
// that answers without end, one that takes no connection, one whose reply holds control bytes,
// one that refuses the connection as soon as it takes it.

#include "ControlClient.h"
#include "RackTestSupport.h"
#include "SchemaSamples.h"
#include "support/TestNames.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace racktest;

// The structure starts out zeroed and the copy leaves its last byte alone, so the path always ends
// in a zero byte; a longer path is cut.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A server on a socket of its own that reads the command line of its one client, then
// answers with reply as it stands, or keeps sending filler without a line break while the
// client reads, or answers nothing until it ends; or that sends reply and closes as soon as
// it takes the client, as a full channel does.
class FakeServer {
public:
    enum class Answer { Reply, Endless, Silence, Refusal };

    // The socket is bound and listening before the constructor returns, so a client may connect at
    // once and waits in the backlog until the thread accepts it.
    FakeServer(const std::string& path, Answer answer, std::string reply = "")
        : answer_(answer)
        , reply_(std::move(reply)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(path);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        EXPECT_EQ(::listen(listener_, 4), 0);
        ::pipe2(stop_, O_CLOEXEC);
        // The thread starts last, because serve() uses the listener and the stop pipe straight
        // away.
        thread_ = std::thread([this] { serve(); });
    }
    // The byte written to the pipe is never read, so the pipe stays readable and every later
    // stopped() returns true as well. The descriptors are closed only after the join, since the
    // thread may still be polling them.
    ~FakeServer() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        for (const int fd : {listener_, stop_[0], stop_[1]})
            ::close(fd);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Bytes sent to the client before it went.
    uint64_t sent() const { return sent_; }
    std::string commandLine() const { return commandLine_; }
    // Whether the client's connection has been closed, within 10 s.
    bool awaitClosed() const {
        for (int i = 0; i < 1000 && !closed_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return closed_;
    }

private:
    // True means that the thread should give up: a stop was asked for, the time ran out or poll()
    // failed. It is false only when fd has an event and no stop is pending, so the call that
    // follows has something to act on.
    bool stopped(int fd, short events, int timeoutMs = 10000) const {
        pollfd watched[] = {{stop_[0], POLLIN, 0}, {fd, events, 0}};
        return ::poll(watched, 2, timeoutMs) <= 0 || watched[0].revents != 0;
    }

    void serve() {
        // Waiting here and not in accept4() lets the destructor end a server that no client ever
        // came to.
        if (stopped(listener_, POLLIN))
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The command is not read on this path. closed_ is set here and nowhere else, and only
        // after the close, so awaitClosed() is of use with Refusal alone.
        if (answer_ == Answer::Refusal) {
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
            closed_ = true;
            return;
        }
        char byte = 0;
        // It reads one byte at a time up to the line break, which is not kept. A client that
        // closes early makes recv() return 0 and ends the loop.
        while (!stopped(client, POLLIN) && ::recv(client, &byte, 1, 0) == 1 && byte != '\n')
            commandLine_.push_back(byte);
        if (answer_ == Answer::Reply) {
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        } else if (answer_ == Answer::Endless) {
            const std::string filler(65536, 'x');
            for (;;) {
                if (stopped(client, POLLOUT))
                    break;
                const ssize_t n = ::send(client, filler.data(), filler.size(), MSG_NOSIGNAL);
                // A client that has gone makes send() fail, and MSG_NOSIGNAL keeps that from
                // raising SIGPIPE, which would end the whole test process.
                if (n <= 0)
                    break;
                sent_ += static_cast<uint64_t>(n);
            }
        } else {
            // POLLRDHUP reports that the client has closed its end, so the silence lasts until the
            // client gives up, the server is stopped or 20 s have passed.
            stopped(client, POLLRDHUP, 20000);
        }
        ::close(client);
    }

    Answer answer_;
    std::string reply_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<uint64_t> sent_{0};
    std::atomic<bool> closed_{false};
    std::string commandLine_;
    std::thread thread_;
};

class ServerFaultTest : public ::testing::Test {
protected:
    const SamplesPaused madeUpReplies;
    TemporaryDirectory directory;
    // The path is made from directory and so has to be declared after it.
    const std::string path = directory.file("fake.sock");

    ProcessResult bench(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {NORVAX_BENCH, "--socket", path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProcess(command);
    }
};

TEST_F(ServerFaultTest, GivesUpOnAReplyThatDoesNotComeByTheDeadline) {
    FakeServer server(path, FakeServer::Answer::Silence);
    const ProcessResult result = bench({"--timeout", "0.3", "version"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "norvax-bench: no reply to version within 300 ms\n");
}

TEST_F(ServerFaultTest, IrqWaitsLongerThanTheTimeoutForItsInterrupts) {
    // irq may wait the rack's 5 s for each interrupt: a timeout of 0.1 s does not cut it.
    FakeServer server(path, FakeServer::Answer::Silence);
    // The process is started without waiting for its end, because the test has to signal it while
    // it still runs.
    RunningProcess waiting({NORVAX_BENCH, "--socket", path, "--timeout", "0.1", "irq", "0"}, {});
    // This is six times the time-out given. Had the time-out applied to irq, the process would
    // have ended by itself, with an exit code and a message of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    waiting.sendSignal(SIGTERM);
    const ProcessResult result = waiting.finish();
    EXPECT_EQ(result.exitCode, -1) << "still waiting, ended by the signal: " << result.errors;
    EXPECT_EQ(result.errors, "");
}

TEST_F(ServerFaultTest, RefusesAReplyLongerThanTheBound) {
    FakeServer server(path, FakeServer::Answer::Endless);
    const ProcessResult result = bench({"cards"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "norvax-bench: the reply to cards is longer than 32 MiB\n");
    // What it read is the bound and a little more: one read's worth, and what the socket holds.
    EXPECT_GT(server.sent(), uint64_t{32} << 20);
    EXPECT_LT(server.sent(), uint64_t{40} << 20);
}

TEST_F(ServerFaultTest, TakesAReplyOfTheBoundAndRefusesOneByteMore) {
    // Both rounds use the same path, and bind() fails where a socket file already exists, so each
    // round ends by removing it.
    for (const std::size_t size :
         {ControlClient::maxReplyBytes, ControlClient::maxReplyBytes + 1}) {
        SCOPED_TRACE(size);
        // The three characters of "ok " and size - 3 more make exactly size bytes, so the line
        // break added below does not count towards the bound.
        const std::string reply = "ok " + std::string(size - 3, 'n');
        // The second line must not turn up in the output: a reply ends at its first line break.
        FakeServer server(path, FakeServer::Answer::Reply, reply + "\nok\n");
        const ProcessResult result = bench({"trace"});
        if (size == ControlClient::maxReplyBytes) {
            EXPECT_EQ(result.exitCode, 0) << result.errors;
            // EXPECT_EQ would print both texts on a failure, some 32 MiB each.
            EXPECT_TRUE(result.output == reply + "\n") << "not the whole reply";
        } else {
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(result.errors, "norvax-bench: the reply to trace is longer than 32 MiB\n");
        }
        ::unlink(path.c_str());
    }
}

TEST_F(ServerFaultTest, ReadsTheRefusalOfAChannelThatClosedBeforeTheCommandWent) {
    FakeServer server(path, FakeServer::Answer::Refusal, "error: too many connections\n");
    ControlClient client(path);
    // The close has to come before the send, or the command might still go out normally. The
    // refusal already sent stays readable in the client's socket, so the first send() returns it
    // even though the command can no longer be delivered.
    ASSERT_TRUE(server.awaitClosed());
    EXPECT_EQ(client.send("state 0"), "error: too many connections");
    EXPECT_THROW(client.send("state 0"), std::runtime_error) << "nothing more comes";
}

TEST_F(ServerFaultTest, GivesUpOnAChannelThatTakesNoConnection) {
    // A server that stopped serving: it listens, but accepts nobody, and its backlog is full.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    // Connections are added until one is refused, which shows that the backlog is full; 16 is just
    // an upper limit for the loop.
    for (int i = 0; i < 16; ++i) {
        // A blocking connect() would hang on a full backlog, while a non-blocking one fails at
        // once and ends the loop.
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            break;
        }
        waiting.push_back(client);
    }
    const ProcessResult result = bench({"--timeout", "0.3", "version"});
    // The waiting connections stay open until norvax-bench has ended, so that it meets the full
    // backlog.
    for (const int fd : waiting)
        ::close(fd);
    ::close(listener);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("cannot connect to " + path +
                                 ": the channel takes no "
                                 "connection"),
              std::string::npos)
        << result.errors;
}

struct EscapeCase {
    const char* name;
    std::string reply;
    std::vector<std::string> arguments;
    // An ok reply gives 0 with its text on standard output, an error reply gives 1 with its text
    // on standard error.
    int exitCode;
    std::string output, errors;
};

void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << c.name;
}

class EscapeTest : public ServerFaultTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, ShowsControlBytesOfTheReplyEscaped) {
    // The reply goes out as it stands, so each case supplies its own line break.
    FakeServer server(path, FakeServer::Answer::Reply, GetParam().reply);
    const ProcessResult result = bench(GetParam().arguments);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(result.errors, GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EscapeTest,
    ::testing::Values(
        EscapeCase{
            "Ok", "ok \x1b]0;owned\x07 \x1b[2J\r\n", {"trace"}, 0, "ok ?]0;owned? ?[2J?\n", ""},
        EscapeCase{"Error", "error: \x1b[31mred\x7f\n", {"trace"}, 1, "", "error: ?[31mred?\n"},
        EscapeCase{"Json",
                   "ok note=\"\x1b\"\n",
                   {"--json", "trace"},
                   0,
                   "{\"note\":\"\\u001b\",\"ok\":true}\n",
                   ""}),
    testnames::byName);

} // namespace
