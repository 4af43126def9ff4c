#pragma once
// The one rack of the process, created on first use from the environment:
// NORVAX_SIM_RACK (the rack file; else the demo rack), NORVAX_SIM_TRACE (the trace file),
// NORVAX_SIM_CONTROL (the control channel's socket).

#include "simrack/model/RackModel.h"

namespace simrack {

RackModel& theRack();

} // namespace simrack
