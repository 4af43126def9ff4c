#pragma once
// How many threads the test process has, from the kernel's view: a thread object created
// suspended must show up here, and one that ended must be gone (ThreadCountLinux.cpp,
// ThreadCountWindows.cpp).

#include <cstddef>

std::size_t processThreadCount();
