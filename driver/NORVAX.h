#pragma once
// The operations of the card driver library, as a C ABI. The program binds the library
// when it loads; without it the program does not start.

#include <stdint.h>

#if defined(_WIN32)
#define NORVAX_CALL __stdcall
#else
#define NORVAX_CALL
#endif

#if defined(_WIN32) && defined(NORVAX_BUILDING_LIBRARY)
#define NORVAX_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define NORVAX_EXPORT __declspec(dllimport)
#elif defined(__GNUC__)
#define NORVAX_EXPORT __attribute__((visibility("default")))
#else
#define NORVAX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Cards are numbered 0 .. GetNumCards() - 1. A zero result is a failure; a failed wait leaves
   the reason in the calling thread's last-error code (see LastError.h). */

NORVAX_EXPORT uint32_t NORVAX_CALL GetNumCards(void);

/* nameSize goes in as the size of the name buffer in bytes and comes back as the bytes
   written, terminating zero included. nameSize and base are written on failure too. */
NORVAX_EXPORT uint32_t NORVAX_CALL QueryCardInfo(uint32_t card, uint32_t* deviceId, uint32_t* base,
                                                 uint32_t* nameSize, char* name);

/* Block until the card's next interrupt (nonzero) or the end of the request (zero). */
NORVAX_EXPORT uint32_t NORVAX_CALL WaitForIRQ(uint32_t card);
/* As WaitForIRQ; on success buffer holds groups * 3 bytes of change-of-state data. */
NORVAX_EXPORT uint32_t NORVAX_CALL COSWaitForIRQ(uint32_t card, uint32_t groups, uint8_t* buffer);
/* End the card's pending request; nonzero when one was pending. */
NORVAX_EXPORT uint32_t NORVAX_CALL AbortRequest(uint32_t card);

/* Returns at once, leaving a request pending that handles the card's next interrupt. */
NORVAX_EXPORT uint32_t NORVAX_CALL WDGHandleIRQ(uint32_t card, uint32_t action);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGInit(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGStart(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGStop(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGPet(uint32_t card);
NORVAX_EXPORT double NORVAX_CALL WDGSetTimeout(uint32_t card, double value, double factor);
NORVAX_EXPORT double NORVAX_CALL WDGSetResetDuration(uint32_t card, double value, double factor);
NORVAX_EXPORT double NORVAX_CALL WDGReadTemp(uint32_t card);
NORVAX_EXPORT uint32_t NORVAX_CALL WDGReadStatus(uint32_t card);

/* Nonzero: the reboot is under way. */
NORVAX_EXPORT uint32_t NORVAX_CALL EmergencyReboot(void);

/* Port 0x61 answers 0xAA55 when the kernel port driver is not loaded. */
NORVAX_EXPORT uint16_t NORVAX_CALL InPortB(uint32_t port);
NORVAX_EXPORT uint32_t NORVAX_CALL OutPortB(uint32_t port, uint8_t value);

#ifdef __cplusplus
}
#endif
