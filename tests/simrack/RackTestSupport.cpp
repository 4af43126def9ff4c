/*
 * Gives the rack tests a known rack, driver calls made on threads of their own, and small file and
 * text helpers. A started wait hands its outcome back through a future, which is then collected
 * within a time limit. The installed rack is shared by the whole process, so installing an empty
 * one also ends waits that are blocked on other threads.
 */
#include "RackTestSupport.h"

#include "SchemaSamples.h"

#include "simrack/control/ControlChannel.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace racktest {

simrack::RackDescription quietRack() {
    simrack::RackDescription rack;
    rack.cards.push_back(card("Counter card", 0x300, genericId));
    rack.cards.push_back(card("Input card 24", 0x2C0, cosOneGroupId));
    rack.cards.push_back(card("Input card 48", 0x2E0, cosTwoGroupsId));
    simrack::CardDescription watchdog = card("Watchdog card", 0x340, watchdogId);
    watchdog.temperature = 40.0;
    watchdog.status = 0xA3;
    rack.cards.push_back(watchdog);
    return rack;
}

void RackTest::SetUp() {
    simrack::installRack(quietRack());
}

void RackTest::TearDown() {
    simrack::installRack({});
}

std::future<WaitResult> startWait(uint32_t card) {
    return std::async(std::launch::async, [card] {
        WaitResult outcome;
        outcome.result = WaitForIRQ(card);
        // Read on the thread that made the call and straight after it, before another call can
        // replace the error.
        outcome.lastError = outcome.result == 0 ? GetLastError() : 0;
        return outcome;
    });
}

std::future<WaitResult> startCosWait(uint32_t card, uint32_t groups) {
    return std::async(std::launch::async, [card, groups] {
        WaitResult outcome;
        // Filled with a pattern, so that bytes the rack does not write show.
        outcome.data.assign(std::size_t{groups} * 3, 0xEE);
        outcome.result = COSWaitForIRQ(card, groups, outcome.data.data());
        outcome.lastError = outcome.result == 0 ? GetLastError() : 0;
        return outcome;
    });
}

namespace {

template <class Result> Result awaitReturn(std::future<Result>& call, const std::string& what) {
    if (call.wait_for(patience) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return within " << patience.count() << " s";
        // Ends the wait, so that the future's destructor does not hang the test program.
        simrack::installRack({});
    }
    // Still blocks after a timeout until the empty rack has ended the call, so a late result is
    // returned along with the recorded failure.
    return call.get();
}

} // namespace

WaitResult finished(std::future<WaitResult>& call, const std::string& what) {
    return awaitReturn(call, what);
}

uint32_t returnsAtOnce(const std::function<uint32_t()>& call, const std::string& what) {
    std::future<uint32_t> made = std::async(std::launch::async, call);
    return awaitReturn(made, what);
}

// The thread starts in this initializer and reads stop_ at once, so stop_ must stay declared
// before thread_ in the class.
InterruptTaker::InterruptTaker(uint32_t card)
    : thread_([this, card] {
        while (!stop_) {
            WaitForIRQ(card);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}

InterruptTaker::~InterruptTaker() {
    // Must come before the join, or the loop would never end.
    stop_ = true;
    thread_.join();
}

simrack::CardState stateOf(uint32_t card) {
    return simrack::cardState(card);
}

TemporaryDirectory::~TemporaryDirectory() {
    keepFilesOf(path_);
    // Taking an error code keeps remove_all from throwing a filesystem error out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void RackWithChannelTest::SetUp() {
    // The rack is installed first, so that the channel never serves without it.
    RackTest::SetUp();
    socketPath = directory.file("control.sock");
    channel.emplace(simrack::startControlChannel(socketPath));
}

std::optional<std::string> takeLine(std::string& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = text.substr(0, end);
    // Drops the line break as well: "ab\ncd" gives "ab" and leaves "cd".
    text.erase(0, end + 1);
    return line;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A last line without a break counts too: "a\nb" and "a\nb\n" both give two lines.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace racktest
