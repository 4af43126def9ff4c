#pragma once
// The calling thread's last-error code, which the driver library sets when a wait fails.

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include "driver/NORVAX.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Provided by the driver library on platforms without a system-wide per-thread error code. */
NORVAX_EXPORT uint32_t NORVAX_CALL GetLastError(void);
#ifdef __cplusplus
}
#endif
#endif

/* Codes a failed wait leaves. Any other code is a driver failure. */
enum : uint32_t {
    NORVAX_ERROR_PENDING = 1,   /* the card already had a pending request */
    NORVAX_ERROR_ABORTED = 995, /* ended by AbortRequest */
};
