#pragma once
// Rack files (NORVAX_SIM_RACK): a rack description in JSON.

#include "protocol/FileAccess.h"
#include "simrack/description/RackDescription.h"

#include <stdexcept>
#include <string>

namespace simrack {

// A rack file that cannot be read, parsed or understood. what() names the file and the
// fault, with the line for a parse error: one line, fit for standard error.
class RackFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// identity, when given, gets which file was read.
RackDescription loadRackFile(const std::string& path, protocol::FileIdentity* identity = nullptr);

// The one line a program prints, before it exits with status 2, when the rack file that
// NORVAX_SIM_RACK names fails to load with error.
std::string rackFileRefusal(const std::string& path, const std::exception& error);
RackDescription parseRackJson(const std::string& text, const std::string& sourceName);

} // namespace simrack
