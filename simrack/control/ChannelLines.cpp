/*
 * Cuts a growing buffer of received bytes into command lines; the discarding state outlives a call
 * to take(), so an overlong line may arrive in many pieces and is still refused once.
 */
#include "simrack/control/ChannelLines.h"

#include <utility>

namespace simrack {

std::optional<ChannelLines::Next> ChannelLines::take() {
    for (;;) {
        const std::size_t end = input_.find('\n');
        if (discarding_) {
            input_.erase(0, end == std::string::npos ? end : end + 1);
            discarding_ = end == std::string::npos;
            if (discarding_)
                return std::nullopt;
            // The next line may already be in the buffer behind the skipped one.
            continue;
        }
        if (end == std::string::npos) {
            // 1024 bytes without a break may still become a valid line; 1025 cannot, so they are
            // dropped at once instead of piling up.
            if (input_.size() > maxLineBytes) {
                input_.clear();
                discarding_ = true;
                return Next{true, {}};
            }
            // The last line, sent without a line break before the client half-closed.
            if (inputClosed_ && !input_.empty())
                return Next{false, std::exchange(input_, std::string())};
            return std::nullopt;
        }
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 1);
        // Its break has been consumed with it, so there is nothing left to discard.
        if (line.size() > maxLineBytes)
            return Next{true, {}};
        return Next{false, std::move(line)};
    }
}

// 300000 ms reads "300 s", 1500 ms reads "1500 ms".
std::string idleNotice(std::chrono::milliseconds idleTimeout) {
    const auto ms = idleTimeout.count();
    const std::string idle =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "error: closed after " + idle + " without a command";
}

} // namespace simrack
