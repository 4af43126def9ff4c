#pragma once
// What one client of the control channel has sent, taken as command lines, whatever carries
// the bytes: a line is at most maxLineBytes long; a longer one is refused once and skipped up
// to its line break.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace simrack {

class ChannelLines {
public:
    static constexpr std::size_t maxLineBytes = 1024;
    static constexpr const char* tooLongReply = "error: line too long";

    void append(const char* bytes, std::size_t size) { input_.append(bytes, size); }
    // The client has half-closed: a last line without its break is still taken.
    void closeInput() { inputClosed_ = true; }
    bool inputClosed() const { return inputClosed_; }
    bool hasCompleteLine() const { return input_.find('\n') != std::string::npos; }
    std::size_t bufferedBytes() const { return input_.size(); }

    struct Next {
        bool tooLong = false; // answer tooLongReply, and run nothing
        std::string line;     // else the line to run, without its break
    };
    // The next line to answer, or nothing until more bytes come.
    std::optional<Next> take();

private:
    std::string input_;       // received, not yet taken as lines
    bool discarding_ = false; // inside a line that was too long, up to its line break
    bool inputClosed_ = false;
};

// The notice a client gets when it is closed for sending nothing for idleTimeout.
std::string idleNotice(std::chrono::milliseconds idleTimeout);

} // namespace simrack
