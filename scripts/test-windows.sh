#!/usr/bin/env bash
# Builds the Windows presets (scripts/setup-windows.sh) and runs their tests under Wine:
# ctest --preset windows-x64 and --preset windows-x86. Prints how long each step took. Arguments
# go to ctest, e.g. -R NorvaxBench.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/setup-windows.sh
echo "windows: installed and built in $((SECONDS - started)) s"
for preset in windows-x64 windows-x86; do
    step=$SECONDS
    ctest --preset "$preset" -j "$(nproc)" "$@"
    echo "windows: ctest --preset $preset in $((SECONDS - step)) s"
done
echo "windows: every step in $((SECONDS - started)) s"
