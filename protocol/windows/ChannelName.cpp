#include "protocol/ChannelName.h"

#include "protocol/windows/SystemText.h"

#include <algorithm>
#include <string_view>

namespace protocol {

// \\.\pipe\ and a name of 1 to 256 characters without a backslash, as Windows takes them, in
// the process's code page.
std::optional<std::string> channelNameFault(const std::string& path) {
    static constexpr std::string_view prefix = "\\\\.\\pipe\\";
    const bool prefixed =
        path.size() > prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), path.begin(), [](char wanted, char given) {
            return wanted == (given >= 'A' && given <= 'Z' ? given - 'A' + 'a' : given);
        });
    const std::string name = prefixed ? path.substr(prefix.size()) : std::string();
    if (!prefixed || name.size() > 256 || name.find('\\') != std::string::npos ||
        widened(path).empty())
        return "not a usable pipe name (\\\\.\\pipe\\ and 1 to 256 characters without a "
               "backslash)";
    return std::nullopt;
}

} // namespace protocol
