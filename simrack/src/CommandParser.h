#pragma once
// The control channel's commands as the channel runs them: the public executeCommand, and
// what the channel needs besides to serve many clients on one thread.

#include <stop_token>
#include <string>
#include <string_view>

namespace simrack {

// Whether the line's command may keep its caller waiting (irq waits for its interrupts to be
// taken), so that the channel runs it beside its other clients rather than before them.
bool commandMayWait(std::string_view line);

// As executeCommand; a command that waits gives up once stop is requested.
std::string executeCommand(const std::string& line, std::stop_token stop);

} // namespace simrack
