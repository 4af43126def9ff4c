#!/usr/bin/env bash
# Builds everything and runs every test headlessly: widget tests on Qt's offscreen platform,
# end-to-end tests with the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset="${NORVAX_PRESET:-default}"
ctest --preset "$preset" -j "$(nproc)" "$@"
