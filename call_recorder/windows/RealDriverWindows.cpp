#include "call_recorder/RealDriver.h"

#include "protocol/windows/SystemText.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace recorder {

namespace {

[[noreturn]] void refuse(const std::string& reason) {
    std::fprintf(stderr, "norvax-record: NORVAX_RECORD_LIBRARY%s\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

// The driver's DLL keeps the code with the system's SetLastError: the recorder reads it there.
std::uint32_t NORVAX_CALL systemLastError() {
    return ::GetLastError();
}

HMODULE moduleOf(const void* address) {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(address), &module);
    return module;
}

// Loaded by its full path, so that the DLL's own DLLs are looked for beside it and not beside
// the program, where the recorder lies under the driver's name.
HMODULE loadDriver() {
    const char* named = std::getenv("NORVAX_RECORD_LIBRARY");
    if (!named || !*named)
        refuse(" is not set: it names the driver's DLL, which the recorder (NORVAX.dll beside the "
               "program) loads and forwards every call to");
    char full[MAX_PATH];
    const DWORD length = ::GetFullPathNameA(named, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
        refuse(std::string(": ") + named + ": not a path the system takes");
    const HMODULE module = ::LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        refuse(std::string(": ") + full +
               ": cannot load: " + protocol::systemMessage(::GetLastError()));
    if (module == moduleOf(reinterpret_cast<const void*>(&systemLastError)))
        refuse(std::string(": ") + full +
               ": is the recorder itself, not the driver's DLL that it stands in front of");
    return module;
}

template <typename Pointer> void find(HMODULE module, Pointer& pointer, const char* name) {
    const FARPROC symbol = ::GetProcAddress(module, name);
    if (!symbol) {
        char path[MAX_PATH] = "";
        ::GetModuleFileNameA(module, path, sizeof path);
        refuse(std::string(": ") + path + ": exports no " + name + ", a driver function");
    }
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(symbol));
}

} // namespace

RealDriver findRealDriver() {
    const HMODULE module = loadDriver();
    RealDriver driver{};
    driver.GetLastError = systemLastError;
    find(module, driver.GetNumCards, "GetNumCards");
    find(module, driver.QueryCardInfo, "QueryCardInfo");
    find(module, driver.WaitForIRQ, "WaitForIRQ");
    find(module, driver.COSWaitForIRQ, "COSWaitForIRQ");
    find(module, driver.AbortRequest, "AbortRequest");
    find(module, driver.WDGHandleIRQ, "WDGHandleIRQ");
    find(module, driver.WDGInit, "WDGInit");
    find(module, driver.WDGStart, "WDGStart");
    find(module, driver.WDGStop, "WDGStop");
    find(module, driver.WDGPet, "WDGPet");
    find(module, driver.WDGSetTimeout, "WDGSetTimeout");
    find(module, driver.WDGSetResetDuration, "WDGSetResetDuration");
    find(module, driver.WDGReadTemp, "WDGReadTemp");
    find(module, driver.WDGReadStatus, "WDGReadStatus");
    find(module, driver.EmergencyReboot, "EmergencyReboot");
    find(module, driver.InPortB, "InPortB");
    find(module, driver.OutPortB, "OutPortB");
    return driver;
}

std::string realLibraryPath(const RealDriver& driver) {
    char path[MAX_PATH] = "";
    const HMODULE module = moduleOf(reinterpret_cast<const void*>(driver.GetNumCards));
    if (!module || ::GetModuleFileNameA(module, path, sizeof path) == 0)
        return "";
    return path;
}

std::string recorderLibraryPath() {
    char path[MAX_PATH] = "";
    const HMODULE module = moduleOf(reinterpret_cast<const void*>(&systemLastError));
    if (!module || ::GetModuleFileNameA(module, path, sizeof path) == 0)
        return "";
    return path;
}

} // namespace recorder
