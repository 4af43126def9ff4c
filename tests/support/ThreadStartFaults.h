#pragma once

// Whether threads can start in a program that links ThreadStartFaults.cpp: its pthread_create
// stands in front of the system's, for every library the program loads.
namespace threadstartfaults {

// While on, every pthread_create fails with EAGAIN, as when the system has no thread to give.
void failThreadStarts(bool fails);

} // namespace threadstartfaults
