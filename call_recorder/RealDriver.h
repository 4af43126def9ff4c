#pragma once
// The driver library below the recorder: the functions the loader would have bound had the
// recorder not been preloaded.

#include "driver/NORVAX.h"

#include <cstdint>
#include <string>

namespace recorder {

struct RealDriver {
    std::uint32_t(NORVAX_CALL* GetLastError)();
    std::uint32_t(NORVAX_CALL* GetNumCards)();
    std::uint32_t(NORVAX_CALL* QueryCardInfo)(std::uint32_t, std::uint32_t*, std::uint32_t*,
                                              std::uint32_t*, char*);
    std::uint32_t(NORVAX_CALL* WaitForIRQ)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* COSWaitForIRQ)(std::uint32_t, std::uint32_t, std::uint8_t*);
    std::uint32_t(NORVAX_CALL* AbortRequest)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* WDGHandleIRQ)(std::uint32_t, std::uint32_t);
    std::uint32_t(NORVAX_CALL* WDGInit)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* WDGStart)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* WDGStop)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* WDGPet)(std::uint32_t);
    double(NORVAX_CALL* WDGSetTimeout)(std::uint32_t, double, double);
    double(NORVAX_CALL* WDGSetResetDuration)(std::uint32_t, double, double);
    double(NORVAX_CALL* WDGReadTemp)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* WDGReadStatus)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* EmergencyReboot)();
    std::uint16_t(NORVAX_CALL* InPortB)(std::uint32_t);
    std::uint32_t(NORVAX_CALL* OutPortB)(std::uint32_t, std::uint8_t);
};

// Every function, or a line on standard error and exit status 2 when one is missing (or, on
// Windows, the DLL that NORVAX_RECORD_LIBRARY names cannot be loaded): a call that cannot be
// forwarded has no answer to give, as a program without its driver does not start.
RealDriver findRealDriver();

// The file the real library was loaded from.
std::string realLibraryPath(const RealDriver& driver);
// The file the recorder itself was loaded from.
std::string recorderLibraryPath();

} // namespace recorder
