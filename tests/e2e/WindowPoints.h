#pragma once
// Where tests click in the program's window: the middles of its controls in the client area,
// from the window's layout. The left column begins 40 pixels down, below the strip with the
// card list; its group boxes hold buttons 153 pixels wide.

#include <QPoint>

namespace windowpoints {

// The card list in the top strip.
inline constexpr QPoint cardList{300, 18};
// "Detect Generic IRQs" (25 high) at 8, 16 in the group box at 8, 0.
inline constexpr QPoint genericButton{8 + 8 + 153 / 2, 40 + 0 + 16 + 25 / 2};
// "Detect COS IRQs" (25 high) at 8, 16 in the group box at 8, 128.
inline constexpr QPoint cosButton{8 + 8 + 153 / 2, 40 + 128 + 16 + 25 / 2};
// "Abort IRQ Detect" (25 high) at 8, 72 in the group box at 8, 0.
inline constexpr QPoint abortButton{8 + 8 + 153 / 2, 40 + 0 + 72 + 25 / 2};
// "Handle Watchdog IRQ" (24 high) at 8, 16 in the group box at 188, 0.
inline constexpr QPoint wdgIrqButton{188 + 8 + 153 / 2, 40 + 16 + 24 / 2};
// "Test Watchdog Timing" (25 high) at 8, 120 in the group box at 188, 0.
inline constexpr QPoint goWatchdogButton{188 + 8 + 153 / 2, 40 + 120 + 25 / 2};
// "Read Temp" and "Read Status" (25 high) at 8, 192 and 8, 248 in the group box at 188, 0.
inline constexpr QPoint tempButton{188 + 8 + 153 / 2, 40 + 192 + 25 / 2};
inline constexpr QPoint statusButton{188 + 8 + 153 / 2, 40 + 248 + 25 / 2};

// The log view (231 x 345) at 369, 40.
inline constexpr QPoint logView{369 + 231 / 2, 40 + 345 / 2};

} // namespace windowpoints
