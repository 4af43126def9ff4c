#pragma once
// The lines of a recording as the recorder writes them.

#include "CallRecord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace recording {

struct LibraryIdentity {
    std::string path;
    std::optional<std::uint64_t> size; // none when the file could not be read
    std::optional<std::string> sha256; // lower-case hexadecimal
};

// Each appends one line, its line break included.
void appendHeaderLine(std::string& out, const LibraryIdentity& library,
                      const std::string& startTimeUtc);
void appendCallLine(std::string& out, const CallRecord& record);
void appendEndLine(std::string& out, std::uint64_t endUs, std::uint64_t lines, std::uint64_t lost);

} // namespace recording
