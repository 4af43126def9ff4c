#pragma once
// The one way a background thread reaches the window: a blocking hand-over of an operation
// to the main thread. Guarantees:
// - the operation runs on the main thread, between window events, one at a time, and the
//   caller is blocked until it has finished (or thrown, which is rethrown in the caller);
// - after close() nothing runs any more, neither operations already queued nor later ones,
//   and their callers stay blocked until the process exits; so no operation can run during
//   or after the destruction of the window and the card table.
// Not Qt's blocking queued call: that one releases a blocked caller without running its
// operation once the receiver or the application object is gone, so a worker would go on
// into a window that is being destroyed.

#include <functional>

namespace MainThreadHandover {

// Main thread, once the application object exists and before any worker starts.
void open();
// Main thread, as soon as the program is closing, before its event loop ends. For good: no
// operation runs after it.
void close();

// Any thread. Called on the main thread itself, the operation runs at once; after close() it
// does not run, and std::logic_error is thrown instead, since the main thread cannot be blocked.
void run(const std::function<void()>& operation);

} // namespace MainThreadHandover
