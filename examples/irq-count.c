/* irq-count [CARD [SECONDS]]: lists the cards of the NORVAX driver library, counts one card's
   interrupts for a few seconds (card 0 for 3 s by default) on a second thread, then ends that
   thread's wait with AbortRequest, as a program written against the driver interface does.

   Over the simulated rack, NORVAX_SIM_RACK names a rack file and NORVAX_SIM_CONTROL a control
   channel through which `norvax-bench irq CARD COUNT` raises the interrupts.

   Exit status: 0 when the count ended as asked, 1 when the card is missing or its wait failed
   or could not be ended, 2 for a wrong command line. */

#define _POSIX_C_SOURCE 200809L

#include <norvax/LastError.h>
#include <norvax/NORVAX.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The little the example needs of threads: a lock, a thread to start and join, a pause. */
#if defined(_WIN32)
#include <windows.h>

typedef CRITICAL_SECTION Lock;
#define initLock(l) InitializeCriticalSection(l)
#define acquire(l) EnterCriticalSection(l)
#define release(l) LeaveCriticalSection(l)
typedef HANDLE Thread;

static void countInterrupts(void* argument);

static DWORD WINAPI countingThread(LPVOID argument) {
    countInterrupts(argument);
    return 0;
}

static int startThread(Thread* thread, void* argument) {
    *thread = CreateThread(NULL, 0, countingThread, argument, 0, NULL);
    return *thread != NULL;
}

static void joinThread(Thread thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

static void sleepMs(unsigned long milliseconds) {
    Sleep((DWORD)milliseconds);
}
#else
#include <pthread.h>
#include <time.h>

typedef pthread_mutex_t Lock;
#define initLock(l) pthread_mutex_init(l, NULL)
#define acquire(l) pthread_mutex_lock(l)
#define release(l) pthread_mutex_unlock(l)
typedef pthread_t Thread;

static void countInterrupts(void* argument);

static void* countingThread(void* argument) {
    countInterrupts(argument);
    return NULL;
}

static int startThread(Thread* thread, void* argument) {
    return pthread_create(thread, NULL, countingThread, argument) == 0;
}

static void joinThread(Thread thread) {
    pthread_join(thread, NULL);
}

static void sleepMs(unsigned long milliseconds) {
    struct timespec pause = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
#endif

#define NAME_BUFFER_SIZE 256
/* How long the main thread keeps trying to end the wait before it gives up. */
#define ABORT_TRIES 5000
#define ABORT_RETRY_MS 1

/* What the counting thread and the main thread share; every field under lock. */
struct Counter {
    Lock lock;
    uint32_t card;
    unsigned long interrupts;
    int stopping; /* set by the main thread when the time is up */
    int ended;    /* set by the counting thread when it leaves */
    int waitFailed;
    uint32_t lastError; /* of the wait that failed */
};

static void countInterrupts(void* argument) {
    struct Counter* counter = argument;
    int done = 0;
    while (!done) {
        const uint32_t interrupted = WaitForIRQ(counter->card);
        /* Read at once: the next driver call of this thread may change it. */
        const uint32_t lastError = interrupted ? 0 : GetLastError();
        acquire(&counter->lock);
        if (interrupted) {
            ++counter->interrupts;
            /* The time may be up between two waits, when there is no wait to abort. */
            done = counter->stopping;
        } else {
            counter->waitFailed = 1;
            counter->lastError = lastError;
            done = 1;
        }
        if (done)
            counter->ended = 1;
        release(&counter->lock);
    }
}

static int parseNumber(const char* text, unsigned long maximum, unsigned long* value) {
    char* end = NULL;
    errno = 0;
    if (text[0] < '0' || text[0] > '9')
        return 0;
    *value = strtoul(text, &end, 0);
    return errno == 0 && *end == '\0' && *value <= maximum;
}

static void listCards(uint32_t count) {
    printf("cards: %lu\n", (unsigned long)count);
    for (uint32_t card = 0; card < count; ++card) {
        char name[NAME_BUFFER_SIZE] = {0};
        uint32_t nameSize = sizeof name;
        uint32_t deviceId = 0;
        uint32_t base = 0;
        const uint32_t found = QueryCardInfo(card, &deviceId, &base, &nameSize, name);
        /* A driver that fills the buffer without a terminating zero is cut, not overrun. */
        name[sizeof name - 1] = '\0';
        if (found)
            printf("card %lu: \"%s\" device 0x%04lX base 0x%03lX\n", (unsigned long)card, name,
                   (unsigned long)deviceId, (unsigned long)base);
        else
            printf("card %lu: \"%s\" base 0x%03lX, query failed (last error %lu)\n",
                   (unsigned long)card, name, (unsigned long)base, (unsigned long)GetLastError());
    }
}

int main(int argc, char** argv) {
    unsigned long card = 0;
    unsigned long seconds = 3;
    if (argc > 3 || (argc > 1 && !parseNumber(argv[1], UINT32_MAX, &card)) ||
        (argc > 2 && (!parseNumber(argv[2], 3600, &seconds) || seconds == 0))) {
        fprintf(stderr, "usage: %s [CARD [SECONDS]] (SECONDS from 1 to 3600)\n", argv[0]);
        return 2;
    }

    const uint32_t count = GetNumCards();
    listCards(count);
    if (card >= count) {
        fprintf(stderr, "irq-count: no card %lu\n", card);
        return 1;
    }

    struct Counter counter;
    memset(&counter, 0, sizeof counter);
    initLock(&counter.lock);
    counter.card = (uint32_t)card;
    Thread thread;
    if (!startThread(&thread, &counter)) {
        fprintf(stderr, "irq-count: cannot start the counting thread\n");
        return 1;
    }
    printf("counting the interrupts of card %lu for %lu s\n", card, seconds);
    fflush(stdout);
    sleepMs(seconds * 1000);

    acquire(&counter.lock);
    counter.stopping = 1;
    release(&counter.lock);
    /* AbortRequest ends the wait only while one is pending: between two waits it answers 0,
       and the counting thread then sees the flag after its interrupt. */
    int ending = 0;
    for (int tries = 0; !ending && tries < ABORT_TRIES; ++tries) {
        acquire(&counter.lock);
        ending = counter.ended;
        release(&counter.lock);
        if (!ending && AbortRequest(counter.card) != 0)
            ending = 1;
        if (!ending)
            sleepMs(ABORT_RETRY_MS);
    }
    if (!ending) {
        fprintf(stderr, "irq-count: the wait of card %lu could not be ended\n", card);
        return 1;
    }
    joinThread(thread);

    printf("interrupts: %lu\n", counter.interrupts);
    if (!counter.waitFailed) {
        printf("wait ended: stopped after an interrupt\n");
        return 0;
    }
    if (counter.lastError == NORVAX_ERROR_ABORTED) {
        printf("wait ended: aborted (last error %lu)\n", (unsigned long)counter.lastError);
        return 0;
    }
    printf("wait ended: failed (last error %lu)\n", (unsigned long)counter.lastError);
    return 1;
}
