#pragma once
// The calling thread's last-error code as the driver functions leave it: on Windows the
// system's own (SetLastError; callers read it with the system's GetLastError), elsewhere one
// of the rack's, read with the GetLastError the library exports.

#include <cstdint>

namespace simrack {

uint32_t currentLastError();
void setLastError(uint32_t code);

// Lives for one driver call: when the call ends, the thread holds the code of its failure, or
// else the caller's code as it was, since a success leaves the code alone while the rack's
// own use of the system (a lock, a thread, a file) may change it on Windows.
class CallersLastError {
public:
    CallersLastError()
        : callers_(currentLastError()) {}
    ~CallersLastError() { setLastError(failed_ ? failure_ : callers_); }
    CallersLastError(const CallersLastError&) = delete;
    CallersLastError& operator=(const CallersLastError&) = delete;

    void fail(uint32_t code) {
        failed_ = true;
        failure_ = code;
    }

private:
    uint32_t callers_;
    bool failed_ = false;
    uint32_t failure_ = 0;
};

} // namespace simrack
