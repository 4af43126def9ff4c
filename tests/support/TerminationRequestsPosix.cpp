/*
 * Sends a request by raising its signal in a short-lived helper thread, where a handler then runs,
 * and recognises a child's end from its wait status.
 */
#include "support/TerminationRequests.h"

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>

std::vector<int> terminationRequests() {
    return {SIGTERM, SIGINT, SIGHUP};
}

std::string terminationRequestName(int signalNumber) {
    return std::string("SIG") + sigabbrev_np(signalNumber);
}

void requestTermination(int signalNumber) {
    std::thread([signalNumber] { std::raise(signalNumber); }).join();
}

bool endedByTerminationRequest(int exitStatus, int signalNumber) {
    return WIFSIGNALED(exitStatus) && WTERMSIG(exitStatus) == signalNumber;
}
