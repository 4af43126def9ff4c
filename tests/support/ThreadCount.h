#pragma once
// How many threads the test process has, from the kernel's view: a thread object created
// suspended must show up here, and one that ended must be gone.

#include <cstddef>
#include <filesystem>
#include <iterator>

inline std::size_t processThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}
