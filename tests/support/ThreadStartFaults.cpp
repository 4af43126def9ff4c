/*
 * Defines a pthread_create that either refuses with EAGAIN or forwards to the next definition,
 * which dlsym looks up once. The flag is atomic because one thread may switch it while others are
 * starting threads.
 */
#include "support/ThreadStartFaults.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {

std::atomic<bool> threadsFail{false};

} // namespace

void threadstartfaults::failThreadStarts(bool fails) {
    threadsFail.store(fails);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto systemCreate = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (threadsFail.load())
        return EAGAIN;
    return systemCreate(thread, attributes, start, argument);
}
