#pragma once
// The driver library below the recorder: the functions the loader would have bound had the
// recorder not been preloaded.

#include <cstdint>

namespace recorder {

struct RealDriver {
    std::uint32_t (*GetLastError)();
    std::uint32_t (*GetNumCards)();
    std::uint32_t (*QueryCardInfo)(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                   char*);
    std::uint32_t (*WaitForIRQ)(std::uint32_t);
    std::uint32_t (*COSWaitForIRQ)(std::uint32_t, std::uint32_t, std::uint8_t*);
    std::uint32_t (*AbortRequest)(std::uint32_t);
    std::uint32_t (*WDGHandleIRQ)(std::uint32_t, std::uint32_t);
    std::uint32_t (*WDGInit)(std::uint32_t);
    std::uint32_t (*WDGStart)(std::uint32_t);
    std::uint32_t (*WDGStop)(std::uint32_t);
    std::uint32_t (*WDGPet)(std::uint32_t);
    double (*WDGSetTimeout)(std::uint32_t, double, double);
    double (*WDGSetResetDuration)(std::uint32_t, double, double);
    double (*WDGReadTemp)(std::uint32_t);
    std::uint32_t (*WDGReadStatus)(std::uint32_t);
    std::uint32_t (*EmergencyReboot)();
    std::uint16_t (*InPortB)(std::uint32_t);
    std::uint32_t (*OutPortB)(std::uint32_t, std::uint8_t);
};

// Every function, or a line on standard error and exit status 2 when one is missing: a call
// that cannot be forwarded has no answer to give.
RealDriver findRealDriver();

// The file the real library was loaded from.
const char* realLibraryPath(const RealDriver& driver);

} // namespace recorder
