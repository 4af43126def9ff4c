#pragma once
// What the tests of the simulated rack share: racks to install, waits on their own threads,
// private temporary directories, the environment and (on POSIX) child processes. What differs
// by platform is in RackTestSupportPosix.cpp and RackTestSupportWindows.cpp.

#include "support/TestRacks.h"

#include "simrack/control/ControlChannel.h"
#include "simrack/control/RackControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace racktest {

// How long a test waits for something that should happen at once (a call's return, a
// request registered, a reply, a short child process's end); only a broken rack or a badly
// stalled machine takes this long, and a broken rack costs seconds, not the test's timeout.
inline constexpr std::chrono::seconds patience{10};
inline constexpr uint32_t patienceMs = 10000;

inline constexpr uint32_t genericId = 0x2F10;
inline constexpr uint32_t cosOneGroupId = 0x1A31;
inline constexpr uint32_t cosTwoGroupsId = 0x1A40;
inline constexpr uint32_t watchdogId = 0x3B20;

using testracks::card;

// Card 0 generic at 0x300, 1 change-of-state with one group at 0x2C0, 2 with two groups at
// 0x2E0, 3 watchdog at 0x340; no timed sources, so nothing happens unless a test makes it.
simrack::RackDescription quietRack();

// Installs a quiet rack for every test and, at the end, an empty one, which ends as
// aborted any wait a failed test left behind.
class RackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Holds the rack's clock while it lives, so that the test moves time with advanceRackClock.
class HeldRackClock {
public:
    HeldRackClock() { simrack::holdRackClock(); }
    ~HeldRackClock() { simrack::releaseRackClock(); }
    HeldRackClock(const HeldRackClock&) = delete;
    HeldRackClock& operator=(const HeldRackClock&) = delete;
};

struct WaitResult {
    uint32_t result = 0;
    uint32_t lastError = 0;
    std::vector<uint8_t> data;
};

// A driver call on a thread of its own, as the program's workers make them.
std::future<WaitResult> startWait(uint32_t card);
std::future<WaitResult> startCosWait(uint32_t card, uint32_t groups);
// Fails the test, saying what did not return, when the call has not returned within
// patience; such a call is then ended by an empty rack.
WaitResult finished(std::future<WaitResult>& call, const std::string& what = "the wait");

// Makes a driver call that returns at once while the rack works, such as a wait that finds
// its interrupt latched, on a thread of its own, so that a call that blocks instead fails
// the test after patience, saying what did not return, rather than hanging it; its result.
uint32_t returnsAtOnce(const std::function<uint32_t()>& call, const std::string& what);

// Takes the card's interrupts one after another on a thread of its own, as a program's worker
// does, while it lives. Its end waits for the card's next interrupt: a flood, or a test rack's
// end, gives one.
class InterruptTaker {
public:
    explicit InterruptTaker(uint32_t card);
    ~InterruptTaker();
    InterruptTaker(const InterruptTaker&) = delete;
    InterruptTaker& operator=(const InterruptTaker&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The rack's state for a card, for terse assertions.
simrack::CardState stateOf(uint32_t card);

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& text);
// Sets the process's environment variable, or unsets it for nothing.
void setEnvironment(const std::string& name, const std::optional<std::string>& value);
std::string readFile(const std::string& path);

// Also opens this process's control channel, on a socket in a private directory.
class RackWithChannelTest : public RackTest {
protected:
    void SetUp() override;
    TemporaryDirectory directory;
    std::string socketPath;
    std::optional<simrack::ControlChannel> channel; // serves for the test's duration
};

// Takes the first whole line out of text, without its line break; nothing while there is none.
std::optional<std::string> takeLine(std::string& text);
// The lines of text, without their line breaks.
std::vector<std::string> linesOf(const std::string& text);

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    std::string output;
    std::string errors;
};

struct ProcessOptions {
    std::map<std::string, std::optional<std::string>> environment; // nullopt: unset
    std::string input;                                             // fed to standard input
};

// Runs a program to its end; kills it and fails the test after patience.
ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

// A program that runs on while the test talks to it: started with a pipe on standard input,
// it ends when that pipe closes.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& arguments, const ProcessOptions& options);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    // The next line of its standard output, without the line break.
    std::optional<std::string> readLine();
    // Closes its standard input, which ends it; finish then collects what it wrote. Several
    // programs so told end together.
    void closeInput();
    // Closes its standard input and waits for its end.
    ProcessResult finish();
    void sendSignal(int signal);
    // Stops it, as Ctrl+Z does, and returns once it has stopped; false when it did not.
    bool stop();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string outputSoFar_;
};

} // namespace racktest
