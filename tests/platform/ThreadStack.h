#pragma once
// The stack a thread has and the one a new thread gets by default, as the platform's threads
// give them (ThreadStackPosix.cpp, ThreadStackWindows.cpp).

#include <cstddef>

std::size_t currentThreadStackSize();
std::size_t defaultThreadStackSize();
