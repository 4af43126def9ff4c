#pragma once
// What norvax-bench's own options set, for a command and for watch alike.

#include <chrono>
#include <string>

struct BenchSettings {
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    std::string socketPath;
    // For the connection to be taken, and for the reply to a command that does not wait.
    std::chrono::milliseconds timeout = defaultTimeout;
    bool json = false; // one JSON object per reply, and per refresh of watch
};
