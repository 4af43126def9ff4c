#pragma once
// The one rack of the process, created on first use from the environment:
// NORVAX_SIM_RACK (the rack file; else the demo rack), NORVAX_SIM_TRACE (the trace file),
// NORVAX_SIM_CONTROL (the control channel's socket), NORVAX_SIM_REPLAY and
// NORVAX_SIM_REPLAY_SPEED (a recording to replay in place of the rack, and how fast).

#include "simrack/model/RackModel.h"
#include "simrack/replay/ReplayRack.h"

namespace simrack {

RackModel& theRack();
// The recording replayed in the rack's place, or null; the process's rack starts first.
ReplayRack* theReplay();

} // namespace simrack
