// A program over the simulated rack, as the real program starts it: its environment names
// the rack file, the trace and the control channel. The tests run it to see what happens at
// start-up and at exit.
//
//   simrack_probe count        prints the number of cards
//   simrack_probe serve        prints "ready" once the rack is up, runs until standard input
//                              closes, then returns from main
//   simrack_probe exit-waiting leaves a thread blocked in a wait on card 0, prints "waiting"
//                              and returns from main
//   simrack_probe trace-counts makes three driver calls and prints the trace command's reply
//   simrack_probe bad-arguments makes two driver calls, the first of the process among them,
//                              that fail their argument check before they reach the rack

#include "driver/NORVAX.h"

#include "simrack/control/ControlCommands.h"
#include "simrack/control/RackControl.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 64;
    if (std::strcmp(argv[1], "count") == 0) {
        std::printf("%u\n", GetNumCards());
        return 0;
    }
    if (std::strcmp(argv[1], "serve") == 0) {
        std::printf("ready %u\n", GetNumCards());
        std::fflush(stdout);
        char buffer[256];
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }
    if (std::strcmp(argv[1], "trace-counts") == 0) {
        for (int i = 0; i < 3; ++i)
            GetNumCards();
        std::printf("%s\n", simrack::executeCommand("trace").c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "bad-arguments") == 0) {
        const uint32_t queried = QueryCardInfo(0, nullptr, nullptr, nullptr, nullptr);
        const uint32_t waited = COSWaitForIRQ(1, 1, nullptr);
        std::printf("%u %u\n", queried, waited);
        return 0;
    }
    if (std::strcmp(argv[1], "exit-waiting") == 0) {
        if (GetNumCards() == 0)
            return 65;
        std::thread([] { WaitForIRQ(0); }).detach();
        if (!simrack::awaitPendingRequest(0, 20000))
            return 66;
        std::printf("waiting\n");
        std::fflush(stdout);
        return 0;
    }
    return 64;
}
