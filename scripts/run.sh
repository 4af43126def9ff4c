#!/usr/bin/env bash
# Builds what the window needs, the program with the simulated rack it binds and norvax-bench
# (not the tests or the benchmarks: scripts/test.sh builds everything), and starts the program
# on the built-in demo rack (or the rack file named by NORVAX_SIM_RACK), with the rack's control
# channel on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh norvax-sample norvax-bench
export NORVAX_SIM_CONTROL="${NORVAX_SIM_CONTROL:-${XDG_RUNTIME_DIR:-/tmp}/norvax-sim-$(id -u).sock}"
build="build/${NORVAX_PRESET:-default}"
echo "control channel: ${build}/tools/norvax-bench --socket $NORVAX_SIM_CONTROL COMMAND ..."
exec "${build}/app/norvax-sample"
