/*
 * Reads both sizes from pthread attributes: the running thread's own, fetched with the
 * non-portable pthread_getattr_np, and a freshly initialised set, which holds the defaults for new
 * threads.
 */
#include "ThreadStack.h"

#include <pthread.h>

std::size_t currentThreadStackSize() {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

std::size_t defaultThreadStackSize() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}
