#pragma once
// One driver call as the recorder takes it and the reader gives it back: what went in, what
// came out, and when.

#include "RecordingFormat.h"

#include <cstdint>
#include <optional>
#include <string>

namespace recording {

struct CallRecord {
    Function function = Function::GetNumCards;
    // A wait's first line, written as it starts; it carries no result.
    bool isBegin = false;
    std::uint32_t thread = 0; // numbered from 1 in the order of their first call
    std::uint64_t startUs = 0;
    std::uint64_t endUs = 0; // as startUs for a begin line

    // The card or the port, then the groups, the action, the byte written or the name
    // buffer's size, as the function takes them.
    std::uint32_t arguments[2] = {0, 0};
    bool hasNameBufferSize = true; // QueryCardInfo: false when the size pointer was null
    double doubleArguments[2] = {0, 0};

    std::uint32_t result = 0;
    double doubleResult = 0; // for the functions that answer a double
    std::uint32_t lastError = 0;
    // The code the calling thread held just before the call, which the driver left alone when
    // lastError equals it (version 2); none in a version 1 recording.
    std::optional<std::uint32_t> errorBefore;

    // Out-values, each only when the caller passed somewhere to put it.
    bool hasDeviceId = false;
    bool hasBase = false;
    bool hasNameSize = false;
    std::uint32_t deviceId = 0;
    std::uint32_t base = 0;
    std::uint32_t nameSize = 0;
    // QueryCardInfo's name bytes as written (up to the size answered, within the buffer), or
    // COSWaitForIRQ's data on success.
    bool hasBytes = false;
    std::string bytes;

    std::uint32_t card() const { return arguments[0]; }
    std::uint64_t lineTimeUs() const { return isBegin ? startUs : endUs; }
};

} // namespace recording
