// The named pipe's channel when memory runs out as a client connects, just as the channel
// makes room for the client's session in its list: that costs this client only, and the next
// client is served. Any allocation of one size can be made to fail once, on whichever thread
// makes it: this program's operator new (support/AllocationFaults) stands in front of the
// library's.

#include "simrack/control/ControlChannel.h"
#include "simrack/control/RackControl.h"
#include "simrack/description/RackDescription.h"

#include "support/AllocationFaults.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A node of the channel's list of sessions: a thread and the flag of its end.
struct Session {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};
constexpr std::size_t sessionNodeBytes = sizeof(std::_List_node<Session>);

// The reply to "cards" of a client that connects now; nothing when the channel closed the
// pipe without one.
std::optional<std::string> askCards(const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while (pipe == INVALID_HANDLE_VALUE && std::chrono::steady_clock::now() < until) {
        pipe = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            std::this_thread::sleep_for(10ms);
    }
    if (pipe == INVALID_HANDLE_VALUE)
        return std::string("(cannot open the pipe)");
    DWORD sent = 0;
    ::WriteFile(pipe, "cards\n", 6, &sent, nullptr);
    std::string reply;
    while (std::chrono::steady_clock::now() < until && reply.find('\n') == std::string::npos) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            ::CloseHandle(pipe);
            return std::nullopt; // closed by the channel
        }
        if (available == 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        char chunk[512];
        DWORD got = 0;
        if (!::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr))
            break;
        reply.append(chunk, got);
    }
    ::CloseHandle(pipe);
    return reply.substr(0, reply.find('\n'));
}

TEST(NamedPipeMemory, AListOfSessionsThatCannotGrowCostsThatClientOnly) {
    simrack::RackDescription rack;
    rack.cards.push_back({});
    simrack::installRack(rack);
    const std::string name =
        "\\\\.\\pipe\\norvax-test-" + std::to_string(::GetCurrentProcessId()) + "-memory";
    const simrack::ControlChannel channel = simrack::startControlChannel(name);
    const std::string cards = askCards(name).value_or("(closed)");
    ASSERT_EQ(cards.rfind("ok cards=1 ", 0), 0u) << cards;

    allocationfaults::failOfSize(sessionNodeBytes, allocationfaults::Times::once);
    EXPECT_EQ(askCards(name), std::nullopt) << "served, though its session had no room";
    EXPECT_EQ(allocationfaults::failedAllocations(), 1);
    allocationfaults::failOfSize(0);
    EXPECT_EQ(askCards(name), cards) << "the next client is served";
    simrack::installRack({});
}

} // namespace
