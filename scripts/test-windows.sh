#!/usr/bin/env bash
# Builds the Windows presets (scripts/setup-windows.sh) and runs their tests under Wine:
# ctest --preset windows-x64, windows-x86 and windows-qt (scripts/run-wine-suites.sh). Prints how
# long each step took. Arguments go to ctest, e.g. -R NorvaxBench.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/setup-windows.sh
echo "windows: installed and built in $((SECONDS - started)) s"
# Both suites run, whatever the first gives.
status=0
scripts/run-wine-suites.sh windows-x64 windows-x86 windows-qt -- "$@" || status=$?
echo "windows: every step in $((SECONDS - started)) s"
exit "$status"
