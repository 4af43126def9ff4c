#pragma once
// The processor time this process has used so far, all its threads together, as the kernel
// accounts it in /proc/self/stat (user and system time, in clock ticks).

// Seconds; throws std::runtime_error when the file cannot be read.
double processCpuSeconds();
