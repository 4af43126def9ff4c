// The control channel's socket: who may use it, what it refuses to replace, and how it reads
// command lines from several clients.

#include "ChannelClient.h"
#include "RackTestSupport.h"

#include "simrack/control/ControlChannel.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace racktest;

using Client = ChannelClient;

using ControlChannelTest = RackWithChannelTest;

// The checks read the file's own metadata, so they hold whatever the umask of the process that
// started the channel.
TEST_F(ControlChannelTest, IsASocketOnlyItsOwnerMayUse) {
    struct stat status {};
    // lstat does not follow links, so a symbolic link at the path would fail the S_ISSOCK check
    // below even if it led to a socket.
    ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // The mask drops the file type bits. Of the rest, read and write for the owner must be all
    // that is set; on Linux, connecting to a socket needs write permission on its file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());
}

TEST_F(ControlChannelTest, AnswersEachCommandLineWithOneReplyLine) {
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.ask("state 0"), "ok pending=none latched=0 missed=0 taken=0 raised=0");
    // Setting inputs also raises an interrupt. No wait is there to take it, so the last state
    // reply shows latched=1 and raised=1 beside the three bytes as 010203.
    EXPECT_EQ(client.ask("inputs 1 01 02 03"), "ok");
    // An error is a reply like the others: the connection stays open, and the next line on it is
    // answered.
    EXPECT_EQ(client.ask("nonsense"),
              "error: unknown command \"nonsense\" (help lists the commands)");
    EXPECT_EQ(client.ask("state 1"),
              "ok pending=none latched=1 missed=0 taken=0 raised=1 inputs=010203");
}

TEST_F(ControlChannelTest, LinesMayArriveInPiecesOrSeveralAtOnce) {
    Client client(socketPath);
    client.send("sta");
    // Two sends carry three lines: this one completes "state 0", then brings "cards" with a
    // carriage return before its line break, and "help".
    client.send("te 0\ncards\r\nhelp\n");
    // rfind from position 0 can match only at the start, so 0 means the reply begins with the
    // text. value_or turns a missing reply into a failed comparison.
    EXPECT_EQ(client.readLine().value_or("").rfind("ok pending=none", 0), 0u);
    EXPECT_EQ(client.readLine().value_or("").rfind("ok cards=4", 0), 0u);
    EXPECT_EQ(client.readLine().value_or("").rfind("ok commands:", 0), 0u);
}

// The limit is met from both sides: 1025 bytes are refused, while "state 0" and 1017 spaces make 7
// + 1017 = 1024 bytes and are served.
TEST_F(ControlChannelTest, AnOverlongLineGetsOneErrorAndTheNextLineIsServed) {
    Client client(socketPath);
    // No line break is sent, so the error has to come as soon as the line is one byte too long,
    // not at its end.
    client.send(std::string(1025, 'x'));
    EXPECT_EQ(client.readLine(), "error: line too long");
    client.send(std::string(5000, 'y') + "\n"); // the rest of the same line, discarded
    // Replies come in order, so a second error for the discarded bytes would be read here in place
    // of the state.
    EXPECT_EQ(client.ask("state 0").value_or("").rfind("ok", 0), 0u);
    // 1024 bytes is still a line.
    EXPECT_EQ(client.ask("state 0" + std::string(1017, ' ')).value_or("").rfind("ok", 0), 0u);
}

TEST_F(ControlChannelTest, ServesOtherClientsWhileOneWaitsForItsIrqCommand) {
    Client waiting(socketPath), other(socketPath);
    waiting.send("irq 0 2\n");
    // The two connections are served apart, so the other one may be answered first.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The irq line may not have run yet when the first state is asked, so the question is repeated
    // until the interrupt shows or patience runs out.
    std::string state;
    do
        state = other.ask("state 0").value_or("");
    while (state.rfind("ok pending=none latched=1", 0) != 0 &&
           std::chrono::steady_clock::now() < deadline);
    // Two interrupts were asked for, but the second is raised only after the first was taken. That
    // is why the state settles at one latched.
    EXPECT_EQ(state.rfind("ok pending=none latched=1", 0), 0u)
        << "the first interrupt is latched for a wait";
    auto first = startWait(0);
    EXPECT_NE(finished(first).result, 0u);
    // It does not matter whether this wait starts before or after the second interrupt is raised:
    // a pending wait takes it, and otherwise it stays latched until the wait comes.
    auto second = startWait(0);
    EXPECT_NE(finished(second).result, 0u);
    EXPECT_EQ(waiting.readLine(), "ok taken=2");
}

TEST_F(ControlChannelTest, AnswersALastLineWithoutALineBreakBeforeTheClientHalfCloses) {
    Client client(socketPath);
    // The second command has no line break; the half-close that follows is what ends it.
    client.send("cards\nstate 0");
    client.halfClose();
    EXPECT_EQ(client.readLine().value_or("").rfind("ok cards=4", 0), 0u);
    EXPECT_EQ(client.readLine(), "ok pending=none latched=0 missed=0 taken=0 raised=0");
    // The channel closes its side too, but only after both replies have gone out.
    EXPECT_TRUE(client.closedByTheChannel());
}

TEST_F(ControlChannelTest, AClientThatReadsLateGetsEveryReplyInOrder) {
    // Far more replies than the socket holds: the channel holds back the later lines until
    // the client reads, and then answers them all.
    constexpr int lines = 3000;
    Client client(socketPath);
    std::string batch;
    for (int i = 0; i < lines; ++i)
        batch += i % 2 ? "help\n" : "state 0\n";
    // The sending needs a thread of its own. Once the channel holds back lines, a send on this
    // thread could block before the first reply is read, and neither side would move on.
    std::thread sender([&client, &batch] { client.send(batch); });
    // Time for replies to pile up unread before the reading starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int answered = 0;
    for (int i = 0; i < lines; ++i) {
        // A missing reply leaves the loop, not the test, because the sender must still be joined:
        // destroying a joinable std::thread ends the whole program.
        const std::optional<std::string> reply = client.readLine();
        if (!reply)
            break;
        // Even lines ask for the state and odd ones for help, so a lost, doubled or swapped reply
        // shows up as the wrong kind at index i.
        EXPECT_EQ(reply->rfind(i % 2 ? "ok commands:" : "ok pending=none", 0), 0u) << i;
        ++answered;
    }
    sender.join();
    EXPECT_EQ(answered, lines);
}

TEST_F(ControlChannelTest, RefusesConnectionsBeyondTheLimitAndServesTheOthers) {
    constexpr std::size_t limit = 64;
    // Held by pointer because a client can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < limit; ++i) {
        clients.push_back(std::make_unique<Client>(socketPath));
        // This proves little by itself: the kernel completes a connect from the listen queue
        // before the channel has accepted it. Hence the round of questions below.
        ASSERT_TRUE(clients.back()->connected());
    }
    // Every one of them is being served: its line has been answered.
    for (auto& client : clients)
        ASSERT_EQ(client->ask("state 0").value_or("").rfind("ok", 0), 0u);
    Client refused(socketPath);
    // Nothing was sent on this connection; the refusal comes unasked, and then the close.
    EXPECT_EQ(refused.readLine(), "error: too many connections");
    EXPECT_TRUE(refused.closedByTheChannel());
    EXPECT_EQ(clients.front()->ask("state 0").value_or("").rfind("ok", 0), 0u);
    // One goes, and there is room for one more at once: the channel sees the hang-up before
    // it takes the connection that came after it.
    clients.pop_back();
    Client another(socketPath);
    EXPECT_EQ(another.ask("state 0").value_or("").rfind("ok", 0), 0u);
}

TEST_F(ControlChannelTest, ClosesAnIdleClientAndKeepsServingTheOthers) {
    const std::string path = directory.file("idle.sock");
    // The settings are the connection limit and the idle limit. This second channel serves the
    // same rack as the fixture's, on its own socket.
    const simrack::ControlChannel idle =
        simrack::startControlChannel(path, {64, std::chrono::milliseconds(300)});
    Client silent(path), halfLine(path);
    halfLine.send("state 0"); // a line break that never comes
    // Taken after both clients connected, so their idle time may have begun a little earlier. The
    // lower bound below is therefore 250 ms and not the full 300.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.readLine(), "error: closed after 300 ms without a command");
    EXPECT_TRUE(silent.closedByTheChannel());
    EXPECT_EQ(halfLine.readLine(), "error: closed after 300 ms without a command");
    EXPECT_TRUE(halfLine.closedByTheChannel());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    // Not idle while its command runs: the irq waits 5 s at most for a wait to take one.
    Client busy(path);
    busy.send("irq 0\n");
    // Twice the idle limit, with the irq command still waiting for its interrupt to be taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto wait = startWait(0);
    EXPECT_NE(finished(wait).result, 0u);
    EXPECT_EQ(busy.readLine(), "ok taken=1");
    Client fresh(path);
    EXPECT_EQ(fresh.ask("state 0").value_or("").rfind("ok", 0), 0u);
}

TEST_F(ControlChannelTest, AnIrqCommandStopsRaisingWhenItsClientHangsUp) {
    // A worker that takes every interrupt at once, as a program's detection does.
    std::thread worker([] {
        // WaitForIRQ returns 0 when its request is aborted, which is how the end of the test stops
        // this loop.
        while (WaitForIRQ(0) != 0) {
        }
    });
    // Far more than can be raised before the hang-up, so a count that stands still below it means
    // the command was stopped and did not finish.
    constexpr uint64_t asked = 100000000;
    {
        Client client(socketPath);
        client.send("irq 0 " + std::to_string(asked) + "\n");
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (stateOf(0).raised < 100 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The command must be well under way before the client goes, or the test would say nothing
        // about stopping one that runs.
        ASSERT_GE(stateOf(0).raised, 100u);
    } // hangs up
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The channel needs a moment to notice the hang-up, so some more interrupts may follow. Two
    // equal counts 200 ms apart are taken as the end of the raising.
    uint64_t before = 0, after = stateOf(0).raised;
    do {
        before = after;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        after = stateOf(0).raised;
    } while (after != before && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(after, before) << "still raising";
    EXPECT_LT(after, asked);
    // The abort waits until the worker is back in a pending wait, so that this wait returns 0 and
    // the loop ends.
    ASSERT_TRUE(simrack::awaitPendingRequest(0, patienceMs));
    AbortRequest(0);
    worker.join();
}

TEST_F(ControlChannelTest, ManyIrqCommandsWaitAtOnceWhileOtherClientsAreServed) {
    constexpr int waiting = 40;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < waiting; ++i) {
        clients.push_back(std::make_unique<Client>(socketPath));
        clients.back()->send("irq 0\n");
    }
    Client other(socketPath);
    // Asked about card 1 while 40 irq commands for card 0 are outstanding and no wait has been
    // made yet.
    EXPECT_EQ(other.ask("state 1").value_or("").rfind("ok", 0), 0u);
    // Exactly as many waits as there are commands, each command asking for one interrupt, so the
    // worker ends by itself.
    std::thread worker([] {
        for (int i = 0; i < waiting; ++i)
            WaitForIRQ(0);
    });
    for (auto& client : clients)
        EXPECT_EQ(client->readLine(), "ok taken=1");
    worker.join();
    // An interrupt raised while another is still latched counts as missed. Zero shows that the 40
    // commands took turns on the card.
    EXPECT_EQ(stateOf(0).missed, 0u);
}

std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    // On Linux this directory has one entry for each thread of the process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(ControlChannelTest, DestroyedItDisconnectsItsClientsJoinsItsThreadsAndRemovesItsSocket) {
    const std::string path = directory.file("owned.sock");
    // The later counts are compared with this one, so threads that already run, such as those of
    // the fixture, do not matter.
    const std::size_t threadsBefore = threadsOfThisProcess();
    // Held in an optional so that reset can destroy the channel in the middle of the test, while
    // its clients are still connected.
    std::optional<simrack::ControlChannel> channel(simrack::startControlChannel(path));
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore + 1) << "one thread serves it";
    Client quiet(path), waiting(path);
    ASSERT_EQ(quiet.ask("state 0").value_or("").rfind("ok", 0), 0u);
    // A command that waits, on a thread of its own: irq holds its interrupt up to 5 s for a
    // wait that never comes.
    waiting.send("irq 0\n");
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (stateOf(0).raised == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Once the interrupt is raised the command's thread must exist, so the thread count below does
    // not race with its start.
    ASSERT_EQ(stateOf(0).raised, 1u);
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore + 2) << "the irq command runs";

    const auto destroying = std::chrono::steady_clock::now();
    channel.reset();
    // Stopped, not waited out: irq alone would hold the channel for its 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, std::chrono::seconds(3));
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
    EXPECT_TRUE(quiet.closedByTheChannel());
    EXPECT_TRUE(waiting.closedByTheChannel());
    struct stat status {};
    EXPECT_NE(::lstat(path.c_str(), &status), 0) << "the socket stays behind";
    EXPECT_FALSE(Client(path).connected());
    // The path is free for the next channel at once.
    const simrack::ControlChannel next = simrack::startControlChannel(path);
    EXPECT_EQ(Client(path).ask("state 0").value_or("").rfind("ok", 0), 0u);
}

TEST_F(ControlChannelTest, DestroyedItLeavesASocketThatAnotherMadeInItsPlace) {
    const std::string path = directory.file("replaced.sock");
    std::optional<simrack::ControlChannel> channel(simrack::startControlChannel(path));
    // This removes only the name. The channel still runs, with its listening socket open, but the
    // path no longer leads to it.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    leaveStaleSocket(path); // another program's, bound after ours went
    // The inode number identifies the file. The same number after the reset shows that the
    // newcomer's socket was left alone.
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    channel.reset();
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "another program's socket was removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(ControlChannelTest, ALiveChannelIsNotTakenOver) {
    EXPECT_THROW((void)simrack::startControlChannel(socketPath), std::runtime_error);
    // The failed start must cost the running channel nothing: its path still leads to it, and it
    // still answers.
    Client client(socketPath);
    EXPECT_EQ(client.ask("state 0").value_or("").rfind("ok", 0), 0u);
}

TEST_F(ControlChannelTest, ReplacesAStaleSocket) {
    const std::string stale = directory.file("stale.sock");
    leaveStaleSocket(stale);
    // Makes sure of the starting point: the socket file exists, but a connect to it fails because
    // nobody listens.
    ASSERT_FALSE(Client(stale).connected());
    std::optional<simrack::ControlChannel> replaced;
    // Emplaced into an optional declared outside, so the channel outlives the macro's own block
    // and can serve the client below.
    ASSERT_NO_THROW(replaced.emplace(simrack::startControlChannel(stale)));
    Client client(stale);
    EXPECT_EQ(client.ask("state 0").value_or("").rfind("ok", 0), 0u);
}

TEST_F(ControlChannelTest, RefusesAStaleSocketOfAnotherUserAndLeavesItInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a socket to another user";
    const std::string stale = directory.file("theirs.sock");
    leaveStaleSocket(stale);
    // Only root may give a file away. 65534 is simply an id other than root's, which this test
    // runs under.
    ASSERT_EQ(::chown(stale.c_str(), 65534, 65534), 0) << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(::lstat(stale.c_str(), &before), 0);
    try {
        // The message is checked in full, because a refusal for another reason would also throw a
        // runtime_error.
        const simrack::ControlChannel taken = simrack::startControlChannel(stale);
        ADD_FAILURE() << "took another user's socket";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), stale + ": is a socket of another user; not replaced");
    }
    struct stat after {};
    ASSERT_EQ(::lstat(stale.c_str(), &after), 0) << "the socket was removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 65534u);
}

TEST_F(ControlChannelTest, RefusesPathsItMustNotUse) {
    const std::string file = directory.file("notes.txt");
    writeFile(file, "precious");
    const std::string subdirectory = directory.file("dir");
    ASSERT_EQ(::mkdir(subdirectory.c_str(), 0700), 0);
    // In order: a regular file, a directory, a name of 200 characters that does not fit the 108
    // bytes of a Linux socket address, an empty path, and a path whose directory does not exist.
    for (const std::string& path : {file, subdirectory, directory.file(std::string(200, 'p')),
                                    std::string(), directory.file("missing/control.sock")}) {
        try {
            const simrack::ControlChannel taken = simrack::startControlChannel(path);
            ADD_FAILURE() << "took " << path;
        } catch (const std::runtime_error& error) {
            // Each message starts with the path it is about; for the empty path that leaves ": "
            // at the front.
            EXPECT_EQ(std::string(error.what()).rfind(path + ": ", 0), 0u) << error.what();
        }
    }
    EXPECT_EQ(readFile(file), "precious");
    struct stat status {};
    EXPECT_EQ(::lstat(subdirectory.c_str(), &status), 0);
    for (const std::string& path : {file, subdirectory})
        EXPECT_NE(::lstat((path + ".lock").c_str(), &status), 0) << "a lock file beside " << path;
}

TEST_F(ControlChannelTest, DropsAPeerOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // The mode keeps other users out already; opened up here so that the peer check is what
    // stands in the way.
    ASSERT_EQ(::chmod(directory.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);
    // Built before the fork, since making it in the child could allocate memory, which is not
    // async-signal-safe.
    const sockaddr_un address = addressOf(socketPath);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls after fork in a threaded process.
        ::alarm(20);
        if (::setuid(65534) != 0)
            ::_exit(10);
        // Connecting comes after the change of user because the kernel records a peer's
        // credentials at the time of the connect.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        static const char command[] = "state 0\n";
        ::send(fd, command, sizeof command - 1, MSG_NOSIGNAL);
        char reply[64];
        // Both 0, the end of the stream, and -1, a reset because the command was left unread,
        // count as being dropped.
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        ::_exit(got <= 0 ? 0 : 12); // 0: closed without a reply
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that hangs is killed by its alarm after 20 s. It has then not exited normally, and
    // the test fails here instead of waiting on.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setuid failed, 11: could not connect, 12: served";
    Client owner(socketPath);
    EXPECT_EQ(owner.ask("state 0").value_or("").rfind("ok", 0), 0u);
}

} // namespace
