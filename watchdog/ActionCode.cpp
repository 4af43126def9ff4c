/*
 * Combines a restart choice and a disable choice into one number.
 */
#include "watchdog/ActionCode.h"

namespace {

constexpr uint32_t softRestart = 2;
constexpr uint32_t mostlySoftRestart = 4;
constexpr uint32_t noRestart = 0;
constexpr uint32_t disableWatchdog = 1;

} // namespace

uint32_t actionCode(bool softRestartChecked, bool mostlySoftRestartChecked,
                    bool disableWatchdogChecked) {
    uint32_t code = noRestart;
    if (softRestartChecked) {
        code = softRestart;
    } else if (mostlySoftRestartChecked) {
        code = mostlySoftRestart;
    }
    if (disableWatchdogChecked) {
        // The restart values are even, so adding 1 cannot carry: soft restart with disabling gives
        // 2 + 1 = 3.
        code += disableWatchdog;
    }
    return code;
}
