#pragma once
// Sleeping on a 32-bit word until another thread changes it and wakes the sleeper: the
// system's own primitive and nothing before it. The standard library's atomic wait yields the
// processor a few times before it sleeps, and with many waiters on few cores every such yield
// is a switch to another waiter.

#include <atomic>
#include <cstdint>

namespace AddressWait {

// Sleeps while word holds expected. May return without a wake or a change: callers loop.
void sleepWhile(const std::atomic<uint32_t>& word, uint32_t expected);

// Wakes one thread sleeping on the word at this address. Only the address is used, so the
// word may already be gone: a sleeper that saw its change may have returned and freed it.
void wakeOne(const std::atomic<uint32_t>* word);

} // namespace AddressWait
