#!/usr/bin/env bash
# cmake/wine-run.sh and scripts/run-wine-suites.sh over a fake wine and a fake ctest: a program
# that Wine failed to start is started again and, when Wine never starts it, told apart by
# status 125 and its line; a program's own failure is passed on at once; every suite runs,
# whatever the one before gave, and the tests whose program never started are named.
# WineRunTest.sh WINE_RUN RUN_WINE_SUITES
set -euo pipefail
wine_run=$1
run_suites=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
mkdir -p "$work/bin" "$work/prefix"
touch "$work/prefix/system.reg"

# The fake wine fails to start the program the first $WINE_FAILS times, then runs it: it
# prints "ran" and exits with $PROGRAM_STATUS.
cat > "$work/bin/wine" <<'FAKE'
#!/usr/bin/env bash
count=$(( $(cat "$WINE_COUNT" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$WINE_COUNT"
if [ "$count" -le "$WINE_FAILS" ]; then
    # Wine's start program says so on standard output.
    echo "Application could not be started, or no application associated with the specified file."
    echo "ShellExecuteEx failed: Internal error."
    exit 1
fi
echo "ran $*"
exit "$PROGRAM_STATUS"
FAKE
chmod +x "$work/bin/wine"

# run_wine FAILS STATUS: wine-run.sh's status, output and errors, and the attempts made.
run_wine() {
    rm -f "$work/count"
    status=0
    output=$(PATH="$work/bin:$PATH" WINE_COUNT="$work/count" WINE_FAILS=$1 PROGRAM_STATUS=$2 \
        "$wine_run" "$work/prefix" prog.exe a b 2> "$work/errors") || status=$?
    errors=$(cat "$work/errors")
    attempts=$(cat "$work/count")
}

run_wine 1 0
[ "$status" -eq 0 ] || fail "started on the second attempt: status $status, not 0"
[ "$output" = "ran prog.exe a b" ] || fail "started on the second attempt: output '$output'"
[ "$attempts" -eq 2 ] || fail "started on the second attempt: $attempts attempts, not 2"
[[ "$errors" == *"ShellExecuteEx failed"* ]] ||
    fail "started on the second attempt: the failed start not on standard error: '$errors'"

run_wine 0 3
[ "$status" -eq 3 ] || fail "the program's own failure: status $status, not 3"
[ "$attempts" -eq 1 ] || fail "the program's own failure is not retried: $attempts attempts"

run_wine 9 0
[ "$status" -eq 125 ] || fail "never started: status $status, not 125"
[ "$attempts" -eq 3 ] || fail "never started: $attempts attempts, not 3"
[ "$(tail -n 1 <<< "$errors")" = "wine-run.sh: Wine could not start prog.exe (tried 3 times; status 1)" ] ||
    fail "never started: last line '$(tail -n 1 <<< "$errors")'"
[ -z "$output" ] || fail "never started: output '$output'"

# The fake ctest: preset "broken" has a test that failed and one whose program never started.
cat > "$work/bin/ctest" <<'FAKE'
#!/usr/bin/env bash
echo "$2 $*" >> "$CTEST_CALLS"
if [ "$2" = broken ]; then
    echo "1/3 Test  #1: Good.One ........   Passed    0.01 sec"
    echo "2/3 Test  #2: Bad.One .........***Failed    0.02 sec"
    echo "Expected equality"
    echo "3/3 Test  #3: Unstarted.One ...***Failed    0.02 sec"
    echo "ShellExecuteEx failed: Internal error."
    echo "wine-run.sh: Wine could not start x.exe (tried 3 times; status 1)"
    exit 8
fi
echo "1/1 Test  #1: Good.One ........   Passed    0.01 sec"
FAKE
chmod +x "$work/bin/ctest"
status=0
output=$(PATH="$work/bin:$PATH" CTEST_CALLS="$work/calls" "$run_suites" broken fine -- -R One) ||
    status=$?
[ "$status" -eq 1 ] || fail "a failed suite: status $status, not 1"
[ "$(cut -d' ' -f1 "$work/calls" | tr '\n' ' ')" = "broken fine " ] ||
    fail "both suites run, in order: $(cat "$work/calls")"
grep -q -- "-R One" "$work/calls" || fail "the arguments reach ctest: $(cat "$work/calls")"
[[ "$output" == *$'windows: broken: Wine could not start the program of:\n    Unstarted.One\n'* ]] ||
    fail "the unstarted test is named: $output"
[[ "$output" != *"    Bad.One"* ]] || fail "a failed test is not taken for an unstarted one: $output"
[[ "$output" == *"windows: failed: broken" ]] || fail "the failed suite is named: $output"

rm -f "$work/calls"
status=0
PATH="$work/bin:$PATH" CTEST_CALLS="$work/calls" "$run_suites" fine fine > /dev/null || status=$?
[ "$status" -eq 0 ] || fail "suites that pass: status $status, not 0"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "wine-run.sh and run-wine-suites.sh: every case as expected"
