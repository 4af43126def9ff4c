/* The thread's last-error code as a Windows program sees it over NORVAX.dll, from the very
   first call of the process (which brings the rack up): a failure leaves its code, read with
   the system's GetLastError; a success leaves the caller's code alone. Exits 0 when all holds,
   else 1 after naming what did not. */

#include <norvax/LastError.h>
#include <norvax/NORVAX.h>

#include <windows.h>

#include <stdio.h>

static int failures = 0;

static void expect(const char* what, DWORD code, DWORD expected) {
    if (code != expected) {
        printf("%s: last error %lu, not %lu\n", what, (unsigned long)code, (unsigned long)expected);
        ++failures;
    }
}

/* Waits on card 0 (whose interrupts may come by themselves) until a wait fails. */
static DWORD WINAPI waitOnCardZero(LPVOID result) {
    SetLastError(777);
    while (WaitForIRQ(0) != 0) {
    }
    *(DWORD*)result = GetLastError();
    return 0;
}

int main(void) {
    uint32_t deviceId = 0, base = 0, nameSize = 64;
    char name[64];
    DWORD waitError = 0;
    HANDLE waiter;
    int tries;

    SetLastError(4321);
    if (GetNumCards() == 0)
        ++failures, printf("no cards\n");
    expect("the first call, a success", GetLastError(), 4321);

    AbortRequest(0);
    expect("AbortRequest with nothing pending", GetLastError(), NORVAX_ERROR_NOT_FOUND);
    if (QueryCardInfo(0, &deviceId, &base, &nameSize, name) == 0)
        ++failures, printf("QueryCardInfo(0) failed\n");
    expect("a success after a failure", GetLastError(), NORVAX_ERROR_NOT_FOUND);

    waiter = CreateThread(NULL, 0, waitOnCardZero, &waitError, 0, NULL);
    SetLastError(4321);
    for (tries = 0; tries < 10000 && AbortRequest(0) == 0; ++tries)
        Sleep(1);
    WaitForSingleObject(waiter, INFINITE);
    CloseHandle(waiter);
    expect("the aborted wait, on its own thread", waitError, NORVAX_ERROR_ABORTED);

    SetLastError(4321);
    WDGReadTemp(0); /* card 0 is no watchdog card */
    expect("WDGReadTemp of a card without a watchdog", GetLastError(), NORVAX_ERROR_NOT_SUPPORTED);
    return failures == 0 ? 0 : 1;
}
