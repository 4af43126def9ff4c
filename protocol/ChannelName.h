#pragma once
// The names a control channel may have, for the rack that serves it and the clients that reach
// it alike: on Linux a Unix socket's path, on Windows a named pipe's name. How differs by
// platform (posix/, windows/).

#include <optional>
#include <string>

namespace protocol {

// Why the path cannot name a control channel on this system, in words that follow "PATH: ":
// "not a usable socket path (1 to 107 bytes)". Nothing when it can.
std::optional<std::string> channelNameFault(const std::string& path);

} // namespace protocol
