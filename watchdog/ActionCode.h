#pragma once
// The action code that the driver's watchdog interrupt handling takes: the restart choice in
// bits 1 and 2, the disable flag in bit 0.

#include <cstdint>

// The two radio buttons are tested in this order; with neither checked ("Do Not Restart")
// the restart choice is 0.
uint32_t actionCode(bool softRestartChecked, bool mostlySoftRestartChecked,
                    bool disableWatchdogChecked);
