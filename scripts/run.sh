#!/usr/bin/env bash
# Builds the program and starts it on the built-in demo rack (or the rack file named by
# NORVAX_SIM_RACK), with the rack's control channel on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export NORVAX_SIM_CONTROL="${NORVAX_SIM_CONTROL:-${XDG_RUNTIME_DIR:-/tmp}/norvax-sim-$(id -u).sock}"
build="build/${NORVAX_PRESET:-default}"
echo "control channel: ${build}/tools/norvax-bench --socket $NORVAX_SIM_CONTROL COMMAND ..."
exec "${build}/app/norvax-sample"
