#include "ControlClient.h"

#include <optional>
#include <stdexcept>

namespace {

// Whole seconds read as seconds: 10000 gives "10 s", 1500 gives "1500 ms".
std::string durationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

std::runtime_error replyTooLong(const std::string& command) {
    return std::runtime_error("the reply to " + command + " is longer than " +
                              std::to_string(ControlClient::maxReplyBytes >> 20) + " MiB");
}

} // namespace

// Both limits count from now, not one after the other.
ControlClient::ControlClient(const std::string& path, std::chrono::milliseconds waitForServer,
                             std::chrono::milliseconds connectTimeout)
    : transport_(path, ControlClock::now() + waitForServer, ControlClock::now() + connectTimeout) {}

std::string ControlClient::send(const std::string& command,
                                std::optional<std::chrono::milliseconds> replyTimeout) {
    ControlDeadline deadline;
    if (replyTimeout)
        deadline = ControlClock::now() + *replyTimeout;
    try {
        // A channel that refuses the connection (too many) sends its reason and closes as soon
        // as it takes it, maybe before the command goes out: what it sent is still read.
        std::optional<std::runtime_error> notSent;
        try {
            transport_.sendAll(command + "\n", deadline);
        } catch (const ControlTimeout&) {
            throw;
        } catch (const std::runtime_error& error) {
            notSent = error;
        }
        for (;;) {
            // Only what came since the last look is searched, so a long reply costs linear time.
            if (const std::size_t end = pending_.find('\n', searched_); end != std::string::npos) {
                if (end > maxReplyBytes)
                    throw replyTooLong(command);
                std::string reply = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                searched_ = 0;
                return reply;
            }
            searched_ = pending_.size();
            if (pending_.size() > maxReplyBytes)
                throw replyTooLong(command);
            char chunk[65536];
            std::size_t got = 0;
            try {
                got = transport_.receiveSome(chunk, sizeof chunk, deadline);
            } catch (const ControlTimeout&) {
                throw;
            } catch (const std::runtime_error&) {
                if (notSent)
                    throw *notSent;
                throw;
            }
            if (got == 0 && notSent)
                throw *notSent;
            if (got == 0)
                throw std::runtime_error("the control channel closed without a reply to " +
                                         command);
            pending_.append(chunk, got);
        }
    } catch (const ControlTimeout&) {
        throw ControlTimeout("no reply to " + command + " within " +
                             durationText(replyTimeout.value_or(std::chrono::milliseconds(0))));
    }
}
