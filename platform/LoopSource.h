#pragma once
// A source of work that the main thread's event loop looks at on every turn, beside its window
// events, timers and posted events: the loop does not wait while the source is ready, and
// runs it in its turn. Unlike a posted event, it costs no wake-up of the loop when the loop
// is certain to look anyway. What differs by platform: only Qt's loop over GLib takes one.

namespace LoopSource {

// Main thread, once, with the application object: attaches a source that is ready while
// ready() holds and, in the loop's turn, runs run(); nested loops run it too. Both are called
// on the main thread only. Whether the loop took it.
bool attach(bool (*ready)(), void (*run)());

// Any thread, after attach() took a source: wakes the loop, if it waits, to look again.
void wake();

} // namespace LoopSource
