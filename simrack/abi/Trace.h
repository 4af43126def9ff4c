#pragma once
// The trace of driver calls (NORVAX_SIM_TRACE): one line per call as it returns, such as
// "WaitForIRQ(0) = 0 last_error=995". Each line goes out in one write to a file opened for
// appending, so lines of concurrent calls never mix and a reader sees whole lines at once.
// A line that cannot be written is counted as lost, and the first failure is told on
// standard error.

#include "protocol/FileAccess.h"
#include "simrack/abi/TraceCounts.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace simrack {

class Trace {
public:
    // Throws std::runtime_error with a one-line reason when the file cannot be opened, is
    // neither a regular file nor a character device (a FIFO would block the program), or is
    // the rack file, when one was read (its lines would be appended to the rack).
    static void open(const std::string& path,
                     const std::optional<protocol::FileIdentity>& rackFile);
    // The open trace, or null when tracing is off; callers build no line then.
    static Trace* active();

    void write(std::string line);
    // A line that could not be built (no memory) is counted as lost.
    void countUnbuiltLine() noexcept;
    TraceCounts counts();

private:
    Trace(std::unique_ptr<protocol::AppendFile> file, std::string path)
        : file_(std::move(file))
        , path_(std::move(path)) {}
    void countLost(std::string_view reason);

    const std::unique_ptr<protocol::AppendFile> file_;
    std::string path_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> lost_{0};
    std::mutex failureMutex_; // protects firstFailure_
    std::string firstFailure_;
};

// Builds one trace line: Name(arguments) = result, then out values as key=value.
class TraceLine {
public:
    explicit TraceLine(std::string_view function);
    TraceLine& arg(uint32_t value) { return arg(uint64_t{value}); }
    TraceLine& arg(uint64_t value);
    TraceLine& arg(double value);
    TraceLine& result(uint32_t value) { return result(uint64_t{value}); }
    TraceLine& result(uint64_t value);
    TraceLine& result(double value);
    TraceLine& out(std::string_view key, uint64_t value);
    TraceLine& outText(std::string_view key, std::string_view text); // quoted and escaped
    TraceLine& outRaw(std::string_view key, std::string_view value);
    TraceLine& lastError(const std::optional<uint32_t>& error);
    void writeTo(Trace& trace);

private:
    void separateArgument();
    std::string line_;
    bool firstArgument_ = true;
};

} // namespace simrack
