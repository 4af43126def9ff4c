/*
 * Narrows the process's affinity mask to its lowest set bit, so 0b1100 becomes 0b0100.
 */
#include "OneCore.h"

#include <windows.h>

bool keepToOneCore() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return false;
    return SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)) != 0;
}
