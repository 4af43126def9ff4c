#!/usr/bin/env bash
# run-wine-suites.sh PRESET... [-- CTEST_ARGUMENT...]: runs ctest --preset PRESET for each preset,
# every one whatever the ones before gave, and prints how long each took. A test whose program
# Wine could not start (cmake/wine-run.sh exits 125 and says so) is named apart from the tests
# that failed. Exit status 0 when every suite passed, else 1.
set -uo pipefail
presets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    presets+=("$1")
    shift
done
[ $# -gt 0 ] && shift

failed=()
for preset in "${presets[@]}"; do
    step=$SECONDS
    log=$(mktemp)
    ctest --preset "$preset" -j "$(nproc)" --output-on-failure "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    echo "windows: ctest --preset $preset in $((SECONDS - step)) s"
    if [ "$status" -ne 0 ]; then
        failed+=("$preset")
        # ctest prints each failed test's output under its name; wine-run.sh's line tells a
        # program that never started.
        unstarted=$(awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { name = $4 }
                         /^wine-run.sh: Wine could not start / && name != "" { print name; name = "" }' \
                        "$log" | sort -u)
        if [ -n "$unstarted" ]; then
            echo "windows: $preset: Wine could not start the program of:"
            echo "$unstarted" | sed 's/^/    /'
        fi
    fi
    rm -f "$log"
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "windows: failed: ${failed[*]}"
    exit 1
fi
