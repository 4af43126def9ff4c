/*
 * Counts the entries of /proc/self/task, where the kernel keeps one directory per thread.
 */
#include "support/ThreadCount.h"

#include <filesystem>
#include <iterator>

std::size_t processThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}
