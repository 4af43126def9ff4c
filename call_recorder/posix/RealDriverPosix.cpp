#include "call_recorder/RealDriver.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace recorder {

namespace {

template <typename Pointer> void find(Pointer& pointer, const char* name) {
    // The next definition after the recorder's own in the loader's order: the one the program
    // would have bound without the recorder.
    void* symbol = ::dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr,
                     "norvax-record: no driver library below the recorder defines %s; the "
                     "recorder is preloaded (LD_PRELOAD) into a program linked with the driver\n",
                     name);
        std::fflush(stderr);
        ::_exit(2);
    }
    pointer = reinterpret_cast<Pointer>(symbol);
}

} // namespace

RealDriver findRealDriver() {
    RealDriver driver{};
    find(driver.GetLastError, "GetLastError");
    find(driver.GetNumCards, "GetNumCards");
    find(driver.QueryCardInfo, "QueryCardInfo");
    find(driver.WaitForIRQ, "WaitForIRQ");
    find(driver.COSWaitForIRQ, "COSWaitForIRQ");
    find(driver.AbortRequest, "AbortRequest");
    find(driver.WDGHandleIRQ, "WDGHandleIRQ");
    find(driver.WDGInit, "WDGInit");
    find(driver.WDGStart, "WDGStart");
    find(driver.WDGStop, "WDGStop");
    find(driver.WDGPet, "WDGPet");
    find(driver.WDGSetTimeout, "WDGSetTimeout");
    find(driver.WDGSetResetDuration, "WDGSetResetDuration");
    find(driver.WDGReadTemp, "WDGReadTemp");
    find(driver.WDGReadStatus, "WDGReadStatus");
    find(driver.EmergencyReboot, "EmergencyReboot");
    find(driver.InPortB, "InPortB");
    find(driver.OutPortB, "OutPortB");
    return driver;
}

std::string realLibraryPath(const RealDriver& driver) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(driver.GetNumCards), &info) == 0 || !info.dli_fname)
        return "";
    return info.dli_fname;
}

std::string recorderLibraryPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&recorderLibraryPath), &info) == 0 || !info.dli_fname)
        return "";
    return info.dli_fname;
}

} // namespace recorder
