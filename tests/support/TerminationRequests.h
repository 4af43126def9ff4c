#pragma once
// Requests to end the program from outside, as the platform sends them: SIGTERM, SIGINT and
// SIGHUP on POSIX (TerminationRequestsPosix.cpp), a console's Ctrl+C and Ctrl+Break on Windows
// (TerminationRequestsWindows.cpp; a console's close cannot be sent by a program).

#include <string>
#include <vector>

// The signal numbers of the requests, as TerminationSignals::received gives them.
std::vector<int> terminationRequests();
std::string terminationRequestName(int signalNumber);
// Sends the request to this process from another thread, as it may come from outside.
void requestTermination(int signalNumber);
// Whether a child's exit status is the end that the system's default gives a process on the
// request: by the signal on POSIX, STATUS_CONTROL_C_EXIT on Windows.
bool endedByTerminationRequest(int exitStatus, int signalNumber);
