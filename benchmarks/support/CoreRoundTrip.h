#pragma once
// How long two cores take to hand one cache line to each other and back: two threads, each
// pinned to one of them, take turns writing one word. On a virtual machine whose processors
// the host spreads over several of its core complexes, with one cache seen by the guest,
// this is what tells a near pair (about 100 ns) from a far one (400 ns and more); and the host
// may move a processor from one complex to another at any time, so it is measured when
// needed rather than once.

#include <optional>

// The round trip in nanoseconds: the median of a few short batches, after a warm-up. Nothing
// when either core cannot be had (not among those this process may use, or the same core).
std::optional<double> coreRoundTripNs(int firstCore, int secondCore);
