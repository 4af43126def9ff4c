#pragma once
// The control channel (NORVAX_SIM_CONTROL): a local socket on which a test or a person at the
// machine sends command lines and reads one reply line for each.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace simrack {

struct ControlChannelLimits {
    std::size_t maxConnections = 64; // one more is told "error: too many connections"
    // A client that sends nothing and has nothing to read for this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
};

// A channel that serves while it lives. Destroying it stops serving: its clients are
// disconnected, its threads joined, its descriptors closed and the socket it made removed
// (unless another has taken the path since). In a child of fork it only lets go: the thread
// that served is not in the child, and the socket is the parent's.
class ControlChannel {
public:
    class Serving;
    explicit ControlChannel(std::unique_ptr<Serving> serving);
    ControlChannel(ControlChannel&&) noexcept;
    ControlChannel& operator=(ControlChannel&&) noexcept;
    ~ControlChannel();

private:
    std::unique_ptr<Serving> serving_;
};

// Serves the control channel on a Unix socket at path, as NORVAX_SIM_CONTROL does at
// start-up; several channels may serve at once, each on one thread of its own. Throws
// std::runtime_error with a one-line reason when the path cannot be used (too long, taken by
// a file that is not a socket or not ours, or by a live socket).
[[nodiscard]] ControlChannel startControlChannel(const std::string& path,
                                                 const ControlChannelLimits& limits = {});

} // namespace simrack
