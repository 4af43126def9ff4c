#include "simrack/abi/Trace.h"

#include "protocol/NumberText.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace simrack {

using protocol::AppendFile;
using protocol::FileIdentity;
using protocol::quotedText;
using protocol::shortestDoubleText;

namespace {

// Never freed: calls may trace until the last thread stops at exit.
std::atomic<Trace*> activeTrace{nullptr};

} // namespace

void Trace::open(const std::string& path, const std::optional<FileIdentity>& rackFile) {
    const auto refuse = [&path](const std::string& reason) {
        return std::runtime_error(path + ": cannot open the trace: " + reason);
    };
    std::string refusal;
    std::unique_ptr<AppendFile> file = AppendFile::open(path, refusal);
    if (!file)
        throw refuse(refusal);
    // Compares the file just opened rather than its path, so the rack file is recognised under
    // another name too.
    if (rackFile && file->identity() == *rackFile)
        throw refuse("it is the rack file");
    // The release pairs with the acquire in active(): a thread that sees the pointer also sees the
    // finished Trace.
    activeTrace.store(new Trace(std::move(file), path), std::memory_order_release);
}

Trace* Trace::active() {
    return activeTrace.load(std::memory_order_acquire);
}

void Trace::write(std::string line) {
    // The break joins the line before the append, so both go out together.
    line.push_back('\n');
    if (const std::optional<std::string> failure = file_->append(line))
        countLost(*failure);
    else
        written_.fetch_add(1, std::memory_order_relaxed);
}

void Trace::countUnbuiltLine() noexcept {
    try {
        countLost("out of memory for the line");
    } catch (...) {
        // Counted all the same; only the reason could not be kept.
    }
}

void Trace::countLost(std::string_view reason) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(failureMutex_);
    if (!firstFailure_.empty())
        return;
    // Once: a full disk would otherwise repeat this for every call.
    std::fprintf(stderr,
                 "NORVAX_SIM_TRACE: %s: cannot write the trace: %.*s; the lines lost from here on "
                 "are counted by the control channel's trace command\n",
                 path_.c_str(), static_cast<int>(reason.size()), reason.data());
    std::fflush(stderr);
    firstFailure_ = reason;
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

// Closes the parenthesis opened by the constructor, so it belongs after the last arg() and before
// the first out value: "WaitForIRQ(", then "0", then ") = 0".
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

// Moves the text away, so a TraceLine can be written only once.
void TraceLine::writeTo(Trace& trace) {
    trace.write(std::move(line_));
}

} // namespace simrack
