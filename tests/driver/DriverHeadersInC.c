/* The driver interface is a C interface: its headers compile as C99 with every warning on,
   and their constants are usable in C. Built, never run. */

#include "driver/DeviceKinds.h"
#include "driver/LastError.h"
#include "driver/NORVAX.h"
#include "driver/Ports.h"

uint32_t norvaxDriverHeadersInC(uint32_t base);

uint32_t norvaxDriverHeadersInC(uint32_t base) {
    switch (GetLastError()) {
    case NORVAX_ERROR_PENDING:
    case NORVAX_ERROR_ABORTED:
        return 0;
    default:
        break;
    }
    if (InPortB(NORVAX_PORT_DRIVER_PROBE_PORT) == NORVAX_NO_PORT_DRIVER_ANSWER)
        return 0;
    OutPortB(base + NORVAX_COS_REFRESH_OFFSET, 0);
    return InPortB(base + NORVAX_WATCHDOG_STATUS_OFFSET) & NORVAX_WATCHDOG_RUNNING_BIT;
}
