// A rack that cannot be modelled throws from its constructor and leaves no thread behind; a
// rack that can be has its timing thread until it is destroyed.

#include "simrack/model/RackModel.h"

#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using simrack::CardDescription;
using simrack::RackDescription;
using simrack::RackModel;

RackDescription rackWith(const std::function<void(CardDescription&)>& change) {
    CardDescription card;
    card.name = "Card";
    card.deviceId = 0x1A31; // change-of-state, one group
    card.base = 0x300;
    change(card);
    RackDescription rack;
    rack.cards.push_back(card);
    return rack;
}

// ThreadSanitizer starts a thread of its own along with the process's first thread: one
// thread started and joined first lets the counts below see only the rack's.
std::size_t threadsAfterWarmUp() {
    std::thread([] {}).join();
    // The kernel may list a joined thread for a moment after the join returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return processThreadCount();
}

struct InvalidRackCase {
    const char* name;
    std::function<void(CardDescription&)> change;
};

class InvalidRack : public ::testing::TestWithParam<InvalidRackCase> {};

TEST_P(InvalidRack, ThrowsAndLeavesNoThread) {
    const RackDescription rack = rackWith(GetParam().change);
    const std::size_t threadsBefore = threadsAfterWarmUp();
    EXPECT_THROW(RackModel model(rack), std::invalid_argument);
    // No joined thread lingers either: none was started.
    EXPECT_EQ(processThreadCount(), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Faults, InvalidRack,
                         ::testing::Values(InvalidRackCase{"NameWithZeroByte",
                                                           [](CardDescription& card) {
                                                               card.name += '\0';
                                                           }},
                                           InvalidRackCase{"InputsOfWrongLength",
                                                           [](CardDescription& card) {
                                                               card.inputs = {1, 2};
                                                           }},
                                           InvalidRackCase{"InputIntervalOnAGenericCard",
                                                           [](CardDescription& card) {
                                                               card.deviceId = 0x2F10;
                                                               card.inputsEveryMs = 10;
                                                           }},
                                           InvalidRackCase{"TemperatureNotFinite",
                                                           [](CardDescription& card) {
                                                               card.deviceId = 0x3B20;
                                                               card.temperature = std::nan("");
                                                           }}),
                         [](const ::testing::TestParamInfo<InvalidRackCase>& info) {
                             return info.param.name;
                         });

TEST(RackModelLifetime, AModelledRackOwnsItsTimingThreadUntilDestroyed) {
    const std::size_t threadsBefore = threadsAfterWarmUp();
    {
        RackModel model(rackWith([](CardDescription& card) { card.irqEveryMs = 1; }));
        EXPECT_EQ(processThreadCount(), threadsBefore + 1);
        // Its interrupt source runs on that thread.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (model.cardState(0).raised == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(model.cardState(0).raised, 0u);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processThreadCount() != threadsBefore && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(processThreadCount(), threadsBefore);
}

} // namespace
