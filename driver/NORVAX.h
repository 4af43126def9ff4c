#ifndef NORVAX_H
#define NORVAX_H
/* The operations of the card driver library, as a C ABI. The program binds the library
   when it loads; without it the program does not start.

   Threads: any thread may make any call, also several threads at once and several calls for
   one card at once. Only WaitForIRQ and COSWaitForIRQ block: until the card's next interrupt,
   or until the request ends (AbortRequest from another thread, or a driver failure). Every
   other call returns at once. At most one request is pending per card: a wait, or the
   interrupt handling that WDGHandleIRQ leaves.

   fork: a child that fork makes after the process's first call has none of the library's
   threads. It may exit or exec; every call in it fails at once with last error 21.

   Results: a zero result is a failure, and only a failure sets the calling thread's last-error
   code (GetLastError, LastError.h); a call that succeeds leaves the code as it was. */

#include <stdint.h>

#include "NORVAXVersion.h" /* NORVAX_VERSION_MAJOR, _MINOR and _PATCH */

#if defined(_WIN32)
#define NORVAX_CALL __stdcall
#else
#define NORVAX_CALL
#endif

/* Exports the functions while the library itself is built (NORVAX_BUILDING_LIBRARY), imports
   them in every other program, unless that program links the library's code in itself
   (NORVAX_STATIC, Windows only). */
#if defined(_WIN32)
#if defined(NORVAX_BUILDING_LIBRARY)
#define NORVAX_EXPORT __declspec(dllexport)
#elif defined(NORVAX_STATIC)
#define NORVAX_EXPORT
#else
#define NORVAX_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define NORVAX_EXPORT __attribute__((visibility("default")))
#else
#define NORVAX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Cards are numbered 0 .. GetNumCards() - 1. */

/* Returns at once. */
NORVAX_EXPORT uint32_t NORVAX_CALL GetNumCards(void);

/* Returns at once. nameSize goes in as the size of the name buffer in bytes and comes back as
   the bytes written, terminating zero included. nameSize and base are written on failure
   too. */
NORVAX_EXPORT uint32_t NORVAX_CALL QueryCardInfo(uint32_t card, uint32_t* deviceId, uint32_t* base,
                                                 uint32_t* nameSize, char* name);

/* Blocks until the card's next interrupt (nonzero) or the end of the request (zero, with last
   error 995 after AbortRequest). Fails at once with last error 1 while the card has another request
   pending. */
NORVAX_EXPORT uint32_t NORVAX_CALL WaitForIRQ(uint32_t card);
/* As WaitForIRQ; on success buffer holds groups * 3 bytes of change-of-state data. */
NORVAX_EXPORT uint32_t NORVAX_CALL COSWaitForIRQ(uint32_t card, uint32_t groups, uint8_t* buffer);
/* Returns at once. Ends the card's pending request, whichever thread waits in it; nonzero
   when one was pending. A wait that another thread is about to begin, but has not begun yet,
   is not pending: the answer is 0 and that wait then blocks. A caller that must end a wait
   calls again until it answers nonzero or the waiting thread is seen to be done. */
NORVAX_EXPORT uint32_t NORVAX_CALL AbortRequest(uint32_t card);

/* Returns at once, leaving a request pending that handles the card's next interrupt; it ends
   with that interrupt or with AbortRequest. */
NORVAX_EXPORT uint32_t NORVAX_CALL WDGHandleIRQ(uint32_t card, uint32_t action);
/* The watchdog calls below return at once. */
NORVAX_EXPORT uint32_t NORVAX_CALL WDGInit(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGStart(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGStop(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGPet(uint32_t card);
NORVAX_EXPORT double NORVAX_CALL WDGSetTimeout(uint32_t card, double value, double factor);
NORVAX_EXPORT double NORVAX_CALL WDGSetResetDuration(uint32_t card, double value, double factor);
NORVAX_EXPORT double NORVAX_CALL WDGReadTemp(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGReadStatus(uint32_t card);

/* Returns at once; nonzero: the reboot is under way. */
NORVAX_EXPORT uint32_t NORVAX_CALL EmergencyReboot(void);

/* Return at once. Port 0x61 answers 0xAA55 when the kernel port driver is not loaded. */
NORVAX_EXPORT uint16_t NORVAX_CALL InPortB(uint32_t port);
NORVAX_EXPORT uint32_t NORVAX_CALL OutPortB(uint32_t port, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* NORVAX_H */
