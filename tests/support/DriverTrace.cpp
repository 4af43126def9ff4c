/*
 * Reads the trace file line by line, keeps what parses as a call, and lets tests pick calls out by
 * name for comparison.
 */
#include "DriverTrace.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace {

// For "WDGStart(3) = 1 key=5" the name is "WDGStart", the arguments "3" and the result "1".
std::optional<TracedCall> parseCall(const std::string& line) {
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(") = ", open);
    if (open == std::string::npos || open == 0 || close == std::string::npos)
        return std::nullopt;
    TracedCall call;
    call.name = line.substr(0, open);
    call.arguments = line.substr(open + 1, close - open - 1);
    const std::size_t resultStart = close + 4;
    // Without a space after the result the count becomes huge, and substr cuts it to the end of
    // the line.
    call.result = line.substr(resultStart, line.find(' ', resultStart) - resultStart);
    call.line = line;
    return call;
}

} // namespace

std::vector<TracedCall> readDriverTrace(const std::filesystem::path& file) {
    std::vector<TracedCall> calls;
    // A file that cannot be opened makes the first getline fail, which gives the empty trace.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (std::optional<TracedCall> call = parseCall(line))
            calls.push_back(std::move(*call));
    }
    return calls;
}

std::vector<std::string> callsNamed(const std::vector<TracedCall>& trace,
                                    std::initializer_list<std::string_view> names) {
    std::vector<std::string> calls;
    for (const TracedCall& call : trace)
        if (std::find(names.begin(), names.end(), call.name) != names.end())
            calls.push_back(call.call());
    return calls;
}
