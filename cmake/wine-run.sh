#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows program under Wine in the Wine
# prefix PREFIX, which is made on first use, and exits with the program's status. No display
# is needed: Wine's own dialogs (Mono and Gecko installers) are switched off, and so is its
# debug output, which would mix with the program's.
#
# Wine itself may fail to start a program now and then on a loaded machine ("ShellExecuteEx
# failed: Internal error"): the program never ran, so it is started again, up to 3 times in
# all. When Wine never starts it, the last line on standard error says so and the status is
# 125, which no test of ours exits with: a failure to start is told apart from a failed test.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    # Programs started together (ctest -j) make the prefix once.
    flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init && wineserver --wait; }' \
        >/dev/null 2>&1
fi

output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2 3; do
    status=0
    # Both streams are kept to tell Wine's own failure, which its start program writes to
    # standard output, and passed on once the program ends: a failed start's on standard error.
    wine "$@" > "$output" 2> "$errors" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'ShellExecuteEx failed' "$output" "$errors"; then
        cat "$output"
        cat "$errors" >&2
        exit "$status"
    fi
    cat "$output" "$errors" >&2
done
echo "wine-run.sh: Wine could not start $1 (tried $attempt times; status $status)" >&2
exit 125
