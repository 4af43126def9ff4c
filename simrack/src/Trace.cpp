/*
 * Writes one text line per traced call to a file and counts the lines written and lost. A
 * TraceLine is built up in order: the function name, its arguments, one result that closes the
 * parenthesis, then any key=value outputs, and writeTo hands the text to the Trace. The active
 * Trace is published through one atomic pointer, which is null until open succeeds. The counters
 * are atomic, and a mutex guards only the text of the first failure.
 */
#include "Trace.h"

#include "FileKinds.h"
#include "NumberText.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace simrack {

namespace {

// Never freed: calls may trace until the last thread stops at exit.
std::atomic<Trace*> activeTrace{nullptr};

} // namespace

void Trace::open(const std::string& path) {
    const auto refuse = [&path](const std::string& reason) {
        return std::runtime_error(path + ": cannot open the trace: " + reason);
    };
    const OpenedFile opened =
        openFileOfKind(path, O_WRONLY | O_CREAT | O_APPEND, regularFiles | characterDevices, 0644);
    if (opened.fd < 0)
        throw refuse(opened.refusal);
    const int fd = opened.fd;
    // Release pairs with the acquire in active(), so a thread that sees the pointer also sees the
    // finished object behind it.
    activeTrace.store(new Trace(fd, path), std::memory_order_release);
}

Trace* Trace::active() {
    return activeTrace.load(std::memory_order_acquire);
}

// The newline goes into the same buffer, so that line and ending reach the file in one write call.
void Trace::write(std::string line) {
    line.push_back('\n');
    // O_APPEND puts each write whole at the end; a regular file takes it in one piece.
    ssize_t written;
    // EINTR means that nothing was written, so repeating the call cannot duplicate the line.
    do {
        written = ::write(fd_, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size()))
        written_.fetch_add(1, std::memory_order_relaxed);
    else
        // A short write leaves a piece of the line behind; it is lost all the same.
        countLost(written < 0 ? errno : ENOSPC);
}

// Every loss is counted, but only the first one sets the failure text and prints the message. That
// text doubles as the flag, tested under the mutex, so two threads failing together still report
// once.
void Trace::countLost(int error) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(failureMutex_);
    if (!firstFailure_.empty())
        return;
    firstFailure_ = std::strerror(error);
    // Once: a full disk would otherwise repeat this for every call.
    std::fprintf(stderr,
                 "NORVAX_SIM_TRACE: %s: cannot write the trace: %s; the lines lost from here on "
                 "are counted by the control channel's trace command\n",
                 path_.c_str(), firstFailure_.c_str());
    std::fflush(stderr);
}

TraceCounts Trace::counts() {
    TraceCounts counts;
    counts.tracing = true;
    counts.written = written_.load(std::memory_order_relaxed);
    counts.lost = lost_.load(std::memory_order_relaxed);
    std::lock_guard lock(failureMutex_);
    counts.firstFailure = firstFailure_;
    return counts;
}

TraceLine::TraceLine(std::string_view function)
    : line_(function) {
    line_.push_back('(');
}

// The first argument follows the opening parenthesis directly; each later one gets a comma and a
// space before it.
void TraceLine::separateArgument() {
    if (!firstArgument_)
        line_ += ", ";
    firstArgument_ = false;
}

TraceLine& TraceLine::arg(uint64_t value) {
    separateArgument();
    line_ += std::to_string(value);
    return *this;
}

TraceLine& TraceLine::arg(double value) {
    separateArgument();
    line_ += shortestDoubleText(value);
    return *this;
}

// Closes the argument list, so it comes after the last arg and before any out. For example, name F
// with arguments 1 and 2 and result 3 gives "F(1, 2) = 3".
TraceLine& TraceLine::result(uint64_t value) {
    line_ += ") = " + std::to_string(value);
    return *this;
}

TraceLine& TraceLine::result(double value) {
    line_ += ") = " + shortestDoubleText(value);
    return *this;
}

TraceLine& TraceLine::out(std::string_view key, uint64_t value) {
    return outRaw(key, std::to_string(value));
}

TraceLine& TraceLine::outText(std::string_view key, std::string_view text) {
    return outRaw(key, quotedText(text));
}

// Adds the value as it stands, so text that needs quoting goes through outText. Key n with value 5
// appends " n=5".
TraceLine& TraceLine::outRaw(std::string_view key, std::string_view value) {
    line_.push_back(' ');
    line_ += key;
    line_.push_back('=');
    line_ += value;
    return *this;
}

TraceLine& TraceLine::lastError(const std::optional<uint32_t>& error) {
    if (error)
        out("last_error", *error);
    return *this;
}

// Moves the text out, so this is the last call on a TraceLine.
void TraceLine::writeTo(Trace& trace) {
    trace.write(std::move(line_));
}

} // namespace simrack
