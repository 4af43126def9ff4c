#pragma once
// The control channel's commands: one line in, one reply line out.

#include <stop_token>
#include <string>
#include <string_view>

namespace simrack {

// Runs one control-channel command line and gives its reply line ("ok ..." or
// "error: <reason>"), without the line break.
std::string executeCommand(const std::string& line);

// As executeCommand; a command that waits gives up once stop is requested.
std::string executeCommand(const std::string& line, std::stop_token stop);

// Whether the line's command may keep its caller waiting (irq waits for its interrupts to be
// taken), so that the channel runs it beside its other clients rather than before them.
bool commandMayWait(std::string_view line);

} // namespace simrack
