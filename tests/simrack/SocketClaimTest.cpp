// Programs that start over one control socket path: the socket of one that is stopped stays
// its own and is told of at once, a lock file that another user could hold is refused at
// once, and of programs started together over a stale socket, exactly one serves, on a socket
// that stays its own.

#include "ChannelClient.h"
#include "RackTestSupport.h"
#include "support/TestNames.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace racktest;

ProcessOptions controlAt(const std::string& socketPath) {
    ProcessOptions options;
    options.environment = {{"NORVAX_SIM_RACK", std::nullopt},
                           {"NORVAX_SIM_TRACE", std::nullopt},
                           {"NORVAX_SIM_CONTROL", socketPath}};
    return options;
}

// Connections queued on a socket that nobody accepts, until it takes no more.
class QueuedConnections {
public:
    explicit QueuedConnections(const std::string& path)
        : address_(addressOf(path)) {}
    ~QueuedConnections() {
        for (int fd : fds_)
            ::close(fd);
    }
    QueuedConnections(const QueuedConnections&) = delete;
    QueuedConnections& operator=(const QueuedConnections&) = delete;

    // True once a connect was refused for a full backlog.
    bool fill() {
        for (int i = 0; i < 1000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
                const int error = errno;
                ::close(fd);
                return error == EAGAIN;
            }
            fds_.push_back(fd);
        }
        return false;
    }

private:
    sockaddr_un address_;
    std::vector<int> fds_;
};

struct StoppedOwner {
    const char* name;
    bool backlogFull;
    const char* fault; // after "NORVAX_SIM_CONTROL: <path>: "
};

void PrintTo(const StoppedOwner& owner, std::ostream* out) {
    *out << owner.name;
}

class StoppedOwnerTest : public ::testing::TestWithParam<StoppedOwner> {};

TEST_P(StoppedOwnerTest, KeepsItsSocketAndTheNextProgramSaysSoAtOnce) {
    const TemporaryDirectory directory;
    const std::string socketPath = directory.file("control.sock");
    RunningProcess owner({SIMRACK_PROBE, "serve"}, controlAt(socketPath));
    ASSERT_EQ(owner.readLine(), std::optional<std::string>("ready 4"));
    ASSERT_TRUE(owner.stop());
    QueuedConnections queued(socketPath);
    if (GetParam().backlogFull) {
        ASSERT_TRUE(queued.fill());
    }

    // A connect that waited for the stopped owner would hold this start for ever.
    const ProcessResult next = runProcess({SIMRACK_PROBE, "count"}, controlAt(socketPath));
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.output, "4\n") << "the program runs on without the channel";
    EXPECT_EQ(next.errors, "NORVAX_SIM_CONTROL: " + socketPath + ": " + GetParam().fault + "\n");

    owner.sendSignal(SIGCONT);
    const ChannelClient client(socketPath);
    EXPECT_EQ(client.serverProcess(), owner.pid()) << "the owner's socket stays in place";
    const ProcessResult end = owner.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Owners, StoppedOwnerTest,
    ::testing::Values(StoppedOwner{"WithRoomInItsBacklog", false,
                                   "another process listens on this socket"},
                      StoppedOwner{"WithItsBacklogFull", true,
                                   "another process holds this socket and does not answer "
                                   "within 500 ms (stopped, or too busy); not replaced"}),
    testnames::byName);

struct PlantedLock {
    const char* name;
    mode_t mode;
    bool anotherUser;  // else ours
    bool held;         // an exclusive flock on it, held meanwhile
    const char* fault; // after "the lock file PATH.lock "
};

void PrintTo(const PlantedLock& lock, std::ostream* out) {
    *out << lock.name;
}

class PlantedLockTest : public ::testing::TestWithParam<PlantedLock> {};

TEST_P(PlantedLockTest, IsRefusedAtOnceInOneLine) {
    const PlantedLock& planted = GetParam();
    if (planted.anotherUser && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a file of another user";
    const TemporaryDirectory directory;
    const std::string socketPath = directory.file("control.sock");
    const std::string lockPath = socketPath + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::fchmod(lock, planted.mode), 0);
    if (planted.anotherUser) {
        ASSERT_EQ(::fchown(lock, 65534, 65534), 0);
    }
    if (planted.held) {
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    }

    // Not the claim deadline's "another program has been claiming this socket for 3000 ms":
    // the file is refused before any wait for its lock.
    const ProcessResult next = runProcess({SIMRACK_PROBE, "count"}, controlAt(socketPath));
    ::close(lock);
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.output, "4\n") << "the program runs on without the channel";
    EXPECT_EQ(next.errors, "NORVAX_SIM_CONTROL: " + socketPath + ": the lock file " + lockPath +
                               " " + planted.fault + "\n");
    struct stat status {};
    EXPECT_NE(::lstat(socketPath.c_str(), &status), 0) << "no socket is made";
    ASSERT_EQ(::lstat(lockPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, planted.mode) << "the planted file is left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlantedLockTest,
    ::testing::Values(PlantedLock{"AnotherUsersReadableByAll", 0644, true, false,
                                  "belongs to another user; not used"},
                      PlantedLock{"AnotherUsersOpenToAllAndHeld", 0666, true, true,
                                  "belongs to another user; not used"},
                      PlantedLock{"AnotherUsersPrivate", 0600, true, false,
                                  "belongs to another user; not used"},
                      PlantedLock{"OursReadableByAll", 0644, false, false,
                                  "is open to other users (mode 0644); not used"},
                      PlantedLock{"OursWritableByTheGroup", 0620, false, false,
                                  "is open to other users (mode 0620); not used"}),
    testnames::byName);

TEST(SocketClaim, OfTenProgramsStartedTogetherOverAStaleSocketExactlyOneServes) {
    constexpr int programCount = 10;
    // The race is a matter of timing; each round is a fresh chance to lose it.
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const TemporaryDirectory directory;
        const std::string socketPath = directory.file("control.sock");
        leaveStaleSocket(socketPath);
        const std::string start = directory.file("start.fifo");
        ASSERT_EQ(::mkfifo(start.c_str(), 0600), 0);
        std::vector<std::unique_ptr<RunningProcess>> programs;
        for (int i = 0; i < programCount; ++i)
            programs.push_back(std::make_unique<RunningProcess>(
                std::vector<std::string>{SIMRACK_PROBE, "serve-when-open", start},
                controlAt(socketPath)));
        // Each program blocks opening the FIFO until it has a writer: opened, it lets all of
        // them go at once. Held open until each is ready, so that one that came late goes too.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int go = ::open(start.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(go, 0);
        for (auto& program : programs)
            EXPECT_EQ(program->readLine(), std::optional<std::string>("ready 4"));
        ::close(go);

        const int server = ChannelClient(socketPath).serverProcess();
        ASSERT_GT(server, 0) << "nobody serves the socket";
        int serving = 0;
        // The others first: none of them takes the socket from the one that serves, not even
        // at its exit.
        std::vector<ProcessResult> ends(programs.size());
        for (auto& program : programs) {
            if (program->pid() != server)
                program->closeInput();
        }
        for (std::size_t i = 0; i < programs.size(); ++i) {
            if (programs[i]->pid() != server)
                ends[i] = programs[i]->finish();
        }
        EXPECT_EQ(ChannelClient(socketPath).serverProcess(), server)
            << "the one that serves lost its socket";
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const bool isServer = programs[i]->pid() == server;
            if (isServer)
                ends[i] = programs[i]->finish();
            EXPECT_EQ(ends[i].exitCode, 0);
            if (ends[i].errors.empty()) {
                ++serving;
                EXPECT_TRUE(isServer)
                    << "a program believes it serves, on a socket not at the path";
            } else {
                EXPECT_FALSE(isServer) << ends[i].errors;
                EXPECT_EQ(ends[i].errors, "NORVAX_SIM_CONTROL: " + socketPath +
                                              ": another process listens on this socket\n");
            }
        }
        EXPECT_EQ(serving, 1) << "programs that believe they serve";
        struct stat status {};
        EXPECT_NE(::lstat(socketPath.c_str(), &status), 0) << "the server removes it at exit";
    }
}

} // namespace
