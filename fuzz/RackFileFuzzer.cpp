// Fuzzes the rack-file loader: whatever the text, it gives a rack the simulation can model or
// a RackFileError whose message is one short line, fit for standard error.

#include "simrack/description/RackFile.h"
#include "simrack/description/RackValidation.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What a message quotes of the file is cut, so a message stays this short whatever the file.
constexpr std::size_t maxMessageBytes = 1024;

bool isOneLine(const std::string& text) {
    for (const char c : text) {
        if (c == '\n' || c == '\r')
            return false;
    }
    return !text.empty();
}

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const simrack::RackDescription rack = simrack::parseRackJson(text, "rack.json");
        try {
            simrack::validateRack(rack);
        } catch (const std::invalid_argument& error) {
            fault("the loader accepted a rack that cannot be modelled", error.what());
        }
    } catch (const simrack::RackFileError& error) {
        if (!isOneLine(error.what()))
            fault("the error message is not one line", error.what());
        if (std::string(error.what()).size() > maxMessageBytes)
            fault("the error message is too long", std::string(error.what()).substr(0, 2000));
    }
    return 0;
}
