#!/usr/bin/env bash
# Builds and runs the test suite under the sanitizers: all of it with AddressSanitizer and
# UndefinedBehaviorSanitizer (asan preset), then all but the end-to-end tests with
# ThreadSanitizer (tsan preset; suppressions in tests/reliability/tsan.supp). Arguments go to
# ctest, e.g. -R Soak.
set -euo pipefail
cd "$(dirname "$0")/.."
NORVAX_PRESET=asan scripts/test.sh "$@"
NORVAX_PRESET=tsan scripts/test.sh "$@"
