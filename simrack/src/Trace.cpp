#include "Trace.h"

#include "NumberText.h"

#include <atomic>
#include <cerrno>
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error(path + ": cannot open the trace: " + std::strerror(errno));
    activeTrace.store(new Trace(fd), std::memory_order_release);
}

Trace* Trace::active() {
    return activeTrace.load(std::memory_order_acquire);
}

void Trace::write(std::string line) {
    line.push_back('\n');
    // O_APPEND puts each write whole at the end; a regular file takes it in one piece.
    ssize_t written;
    do {
        written = ::write(fd_, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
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

void TraceLine::writeTo(Trace& trace) {
    trace.write(std::move(line_));
}

} // namespace simrack
