// How far apart the cores this process may use are, and whether that stays so: the round trip
// of a cache line between every pair of them (support/CoreRoundTrip.h), sampled again and again.
// Each sample groups the cores into sets that answer one another fast (a pair is near when its
// round trip is under twice the fastest of the whole run); on a virtual machine those are the
// host's core complexes as the guest's processors sit on them at that moment. A hand-over between
// two threads pays several such round trips, so its rate follows the pair that the scheduler gave
// it (docs/performance.md, the watched card on many cores). Prints; no target.
//
//   core_round_trip_bench [samples, default 20] [milliseconds between them, default 500]

#include "support/CoreRoundTrip.h"
#include "support/Statistics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<int> usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &allowed))
                cores.push_back(core);
    return cores;
}

using RoundTrips = std::map<std::pair<int, int>, double>; // by (lower core, higher core)

double between(const RoundTrips& trips, int a, int b) {
    return trips.at(a < b ? std::pair{a, b} : std::pair{b, a});
}

// The cores joined by near pairs, as "{0,2,3} {1}"; cores in one set answer one another fast.
std::string nearSets(const std::vector<int>& cores, const RoundTrips& trips, double fastest) {
    std::vector<std::size_t> setOf(cores.size());
    std::iota(setOf.begin(), setOf.end(), 0);
    const auto root = [&setOf](std::size_t i) {
        while (setOf[i] != i)
            i = setOf[i];
        return i;
    };
    for (std::size_t i = 0; i < cores.size(); ++i)
        for (std::size_t j = i + 1; j < cores.size(); ++j)
            if (between(trips, cores[i], cores[j]) < 2 * fastest)
                setOf[root(j)] = root(i);
    std::map<std::size_t, std::string> sets;
    for (std::size_t i = 0; i < cores.size(); ++i) {
        std::string& set = sets[root(i)];
        set += (set.empty() ? "" : ",") + std::to_string(cores[i]);
    }
    std::string text;
    for (const auto& [rootIndex, set] : sets)
        text += (text.empty() ? "{" : " {") + set + "}";
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int intervalMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 500;
    const std::vector<int> cores = usableCores();
    if (cores.size() < 2) {
        std::fprintf(stderr, "core_round_trip_bench: needs at least two cores\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<double, RoundTrips>> taken; // seconds since the start, round trips
    std::vector<double> all;
    for (int sample = 0; sample < samples; ++sample) {
        const double atSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        RoundTrips trips;
        for (std::size_t i = 0; i < cores.size(); ++i)
            for (std::size_t j = i + 1; j < cores.size(); ++j)
                if (const auto ns = coreRoundTripNs(cores[i], cores[j]))
                    trips[{cores[i], cores[j]}] = *ns;
        if (trips.size() != cores.size() * (cores.size() - 1) / 2) {
            std::fprintf(stderr, "core_round_trip_bench: could not pin a thread to a core\n");
            return 2;
        }
        if (sample == 0) {
            std::printf("round trip of a cache line, ns (first sample)\n     ");
            for (const int core : cores)
                std::printf(" %5d", core);
            std::printf("\n");
            for (const int a : cores) {
                std::printf("%5d", a);
                for (const int b : cores)
                    if (a == b)
                        std::printf(" %5s", "-");
                    else
                        std::printf(" %5.0f", between(trips, a, b));
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        for (const auto& [pair, ns] : trips)
            all.push_back(ns);
        taken.emplace_back(atSeconds, std::move(trips));
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    const double fastest = quantile(all, 0.0);
    std::printf("\n%8s  %s\n", "seconds",
                "cores that answer one another fast (under twice the fastest round trip)");
    std::string lastSets;
    int changes = 0;
    for (const auto& [atSeconds, trips] : taken) {
        const std::string sets = nearSets(cores, trips, fastest);
        changes += !lastSets.empty() && sets != lastSets ? 1 : 0;
        std::printf("%8.1f  %s\n", atSeconds, sets.c_str());
        lastSets = sets;
    }
    std::printf("\nthe sets changed %d times in %d samples; of every pair and sample: fastest %.0f "
                "ns, median %.0f ns, slowest %.0f ns\n",
                changes, samples, fastest, median(all), quantile(all, 1.0));
    return 0;
}
