#pragma once
// The one way a background thread reaches the window: a blocking hand-over of an operation
// to the main thread. Guarantees:
// - the operation runs on the main thread, between window events, one at a time, and the
//   caller is blocked until it has finished (or thrown, which is rethrown in the caller);
// - after close() nothing runs any more, neither operations already queued nor later ones,
//   and their callers stay blocked until the process exits; so no operation can run during
//   or after the destruction of the window and the card table.

#include <functional>

namespace MainThreadHandover {

// Main thread, once the application object exists and before any worker starts.
void open();
// Main thread, as soon as the main event loop has ended.
void close();

// Any thread; called on the main thread itself, the operation runs at once.
void run(const std::function<void()>& operation);

} // namespace MainThreadHandover
