#pragma once
// The interrupt worker: waits for one card's interrupts in the driver library and reports
// each one, and at last why its waiting ended, to the window. It reaches the window only
// through the blocking hand-over, so its receive buffer is never read while the driver
// writes into it. Started once, referenced by nothing, it frees itself when it ends.

#include "cards/CardTable.h"
#include "platform/TThread.h"

#include <cstdint>

class TIRQThread : public TThread {
public:
    TIRQThread();

    // 0: a generic worker, counting interrupts. Otherwise a change-of-state worker and the
    // number of 3-byte groups each wait delivers. Set before Start, never changed.
    int32_t COSGroups = 0;
    // The card waited on. Set before Start, never changed.
    int32_t CardIndex = 0;
    // The change-of-state receive buffer, written by the driver during each wait.
    TCOSData Buffer;
    // The thread's last-error code, taken right after the wait that ended the worker.
    uint32_t ErrorCode = 0;

protected:
    void Execute() override;

private:
    uint32_t WaitStep();
    void ReportIRQ();
    void ReportEnd();
};
