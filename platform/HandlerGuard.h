#pragma once
// An error that escapes an event handler is shown in the standard error box with its
// message, and the event loop goes on. Every handler binding goes through runHandler.

#include <QString>
#include <functional>

namespace HandlerGuard {

void runHandler(const std::function<void()>& handler);

// Shows the error box; tests replace it so that no box blocks them. Returns the old one.
using ErrorBox = std::function<void(const QString& message)>;
ErrorBox setErrorBox(ErrorBox box);

} // namespace HandlerGuard
