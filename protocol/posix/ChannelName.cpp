#include "protocol/ChannelName.h"

#include <sys/un.h>

namespace protocol {

// What a socket address holds, less the zero that ends the path.
std::optional<std::string> channelNameFault(const std::string& path) {
    constexpr std::size_t longest = sizeof sockaddr_un::sun_path - 1;
    if (path.empty() || path.size() > longest)
        return "not a usable socket path (1 to " + std::to_string(longest) + " bytes)";
    return std::nullopt;
}

} // namespace protocol
