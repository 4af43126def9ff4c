// A C caller of libNORVAX whose thread creation and memory can be made to fail inside the
// library's calls: this program's own pthread_create and operator new (support/ThreadStartFaults,
// support/AllocationFaults) stand in front of the system's, for every library it loads. It prints
// what each call returned and the last-error code after it, one line each:
//
//   boundary_probe     GetNumCards and WaitForIRQ(0) while no thread can start (the rack's
//                      first call starts its timing thread), GetNumCards once threads start
//                      again, QueryCardInfo(0) with its first allocation failing, then again,
//                      then WaitForIRQ(0) with every allocation of this thread failing
//   boundary_probe channel
//                      GetNumCards with the control channel on (NORVAX_SIM_CONTROL) and the
//                      umask 0; prints how often the library called umask and the mode of
//                      the socket it made

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include "support/AllocationFaults.h"
#include "support/ThreadStartFaults.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string_view>
#include <sys/stat.h>

std::atomic<int> umaskCalls{0};

extern "C" mode_t umask(mode_t mask) {
    using Umask = mode_t (*)(mode_t);
    static const auto systemUmask = reinterpret_cast<Umask>(::dlsym(RTLD_NEXT, "umask"));
    ++umaskCalls;
    return systemUmask(mask);
}

namespace {

void print(const char* call, double result) {
    std::printf("%s %g %u\n", call, result, static_cast<unsigned>(GetLastError()));
    std::fflush(stdout);
}

uint32_t queryCard0() {
    uint32_t deviceId = 0;
    uint32_t base = 0;
    char name[256];
    uint32_t nameSize = sizeof name;
    return QueryCardInfo(0, &deviceId, &base, &nameSize, name);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "channel") {
        umask(0);
        umaskCalls = 0;
        print("GetNumCards", GetNumCards());
        struct stat status {};
        const char* path = std::getenv("NORVAX_SIM_CONTROL");
        const bool found = path && ::lstat(path, &status) == 0;
        std::printf("umask calls %d, socket mode %o\n", umaskCalls.load(),
                    found ? static_cast<unsigned>(status.st_mode & 07777) : 0u);
        return 0;
    }
    threadstartfaults::failThreadStarts(true);
    print("GetNumCards", GetNumCards());
    print("WaitForIRQ", WaitForIRQ(0));
    threadstartfaults::failThreadStarts(false);
    print("GetNumCards", GetNumCards());
    allocationfaults::failNextOnThisThread();
    const uint32_t failed = queryCard0();
    allocationfaults::failNextOnThisThread(false);
    print("QueryCardInfo", failed);
    print("QueryCardInfo", queryCard0());
    allocationfaults::failAllOnThisThread(true);
    const uint32_t taken = WaitForIRQ(0);
    allocationfaults::failAllOnThisThread(false);
    print("WaitForIRQ", taken);
    return 0;
}
