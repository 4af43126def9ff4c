#ifndef NORVAX_LAST_ERROR_H
#define NORVAX_LAST_ERROR_H
/* The calling thread's last-error code, which the driver library sets when a call fails. */

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include "NORVAX.h" /* beside it, in driver/ here and in include/norvax/ installed */

#ifdef __cplusplus
extern "C" {
#endif
/* Provided by the driver library on platforms without a system-wide per-thread error code.
   It bears the Windows name so that callers read alike everywhere; on Linux it collides with
   any other library's GetLastError (a Windows compatibility layer, say), and a program that
   loads both binds whichever the loader finds first. */
NORVAX_EXPORT uint32_t NORVAX_CALL GetLastError(void);
#ifdef __cplusplus
}
#endif
#endif

/* The codes a failed wait leaves that callers tell apart. Any other code is a driver failure. */
#define NORVAX_ERROR_PENDING 1u   /* the card already had a pending request */
#define NORVAX_ERROR_ABORTED 995u /* ended by AbortRequest */

/* The codes the simulated library leaves for the other faults: the values Windows gives the
   same faults. */
#define NORVAX_ERROR_GENERAL_FAILURE 31u        /* the card did not answer its query */
#define NORVAX_ERROR_NOT_READY 21u              /* called in a child that fork made */
#define NORVAX_ERROR_NOT_SUPPORTED 50u          /* the card has no such function */
#define NORVAX_ERROR_INVALID_PARAMETER 87u      /* a null pointer or an impossible value */
#define NORVAX_ERROR_DEVICE_NOT_CONNECTED 1167u /* no card with this number */
#define NORVAX_ERROR_NOT_FOUND 1168u            /* nothing pending to abort */
#define NORVAX_ERROR_PRIVILEGE_NOT_HELD 1314u   /* the reboot was refused */

/* A call that failed inside the library itself, whichever call it was. */
#define NORVAX_ERROR_NOT_ENOUGH_MEMORY 8u /* out of memory */
#define NORVAX_ERROR_INTERNAL_ERROR 1359u /* any other fault of the library */

#endif /* NORVAX_LAST_ERROR_H */
