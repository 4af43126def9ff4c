// Sleeping on a word until another thread changes it and wakes the sleeper.

#include "platform/AddressWait.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(AddressWait, AWordThatHoldsAnotherValueDoesNotSleep) {
    std::atomic<uint32_t> word{2};
    // The word holds 2 and sleeping is asked for only while it holds 1, so the call must return
    // although nobody wakes it.
    auto slept = std::async(std::launch::async, [&] { AddressWait::sleepWhile(word, 1); });
    EXPECT_EQ(slept.wait_for(5s), std::future_status::ready);
}

TEST(AddressWait, ASleeperWakesWhenTheWordChangesAndItIsWoken) {
    std::atomic<uint32_t> word{0};
    std::atomic<bool> awake{false};
    std::thread sleeper([&] {
        // The word is checked again after each return, so the thread goes on only once the value
        // has really changed.
        while (word.load() == 0)
            AddressWait::sleepWhile(word, 0);
        awake = true;
    });
    std::this_thread::sleep_for(50ms); // asleep by now, most likely; either way it must wake
    EXPECT_FALSE(awake.load());
    // The word changes before the wake. The other way round, the sleeper could wake, still read 0
    // and sleep again with no wake left to come.
    word.store(1);
    AddressWait::wakeOne(&word);
    sleeper.join();
    EXPECT_TRUE(awake.load());
}

TEST(AddressWait, EachWakeReleasesOneSleeper) {
    std::atomic<uint32_t> word{0};
    std::atomic<int> awake{0};
    std::thread sleepers[2];
    for (std::thread& sleeper : sleepers)
        sleeper = std::thread([&] {
            while (word.load() == 0)
                AddressWait::sleepWhile(word, 0);
            ++awake;
        });
    std::this_thread::sleep_for(50ms);
    word.store(1);
    // One wake for each sleeper. A thread that is not asleep yet reads 1 and never sleeps, so the
    // joins end either way.
    AddressWait::wakeOne(&word);
    AddressWait::wakeOne(&word);
    for (std::thread& sleeper : sleepers)
        sleeper.join();
    EXPECT_EQ(awake.load(), 2);
}

} // namespace
