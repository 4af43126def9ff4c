#!/usr/bin/env bash
# The Windows programs under Wine over NORVAX.dll, as a user runs them: irq-count.exe counts
# the interrupts that norvax-bench.exe raises through the control channel (a named pipe) and
# ends its wait with AbortRequest; norvax-bench's replies and exit statuses, and watch; a rack
# or trace file that is no regular file is refused with the same words as on Linux, without
# blocking; a second rack on a pipe that is served is told so and runs on.
#   ProgramsUnderWine.sh WINE_RUN PREFIX BIN_DIR
set -euo pipefail
run=$1 prefix=$2 bin=$3
work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/WineScript.sh"

pipe="\\\\.\\pipe\\norvax-sim-test-$$"
cat >"$work/rack.json" <<'RACK'
{ "cards": [ { "name": "Counter card", "device_id": "0x2F10", "base": "0x300" },
             { "name": "Watchdog card", "device_id": "0x3B20", "base": "0x340" } ] }
RACK
rack=$(windows_path "$work/rack.json")
trace=$(windows_path "$work/trace.log")

# The example's count of 25 interrupts raised through the pipe, as on Linux.
expected='cards: 2
card 0: "Counter card" device 0x2F10 base 0x300
card 1: "Watchdog card" device 0x3B20 base 0x340
counting the interrupts of card 0 for 10 s
interrupts: 25
wait ended: aborted (last error 995)'
(cd "$bin" && NORVAX_SIM_RACK=$rack NORVAX_SIM_CONTROL=$pipe NORVAX_SIM_TRACE=$trace \
    exec "$run" "$prefix" ./irq-count.exe 0 10 >"$work/example.out" 2>"$work/example.err") &
example=$!
pids+=("$example")
bench() {
    (cd "$bin" && wine_run ./norvax-bench.exe --socket "$pipe" "$@")
}
# The channel is up once it answers; norvax-bench waits for a pipe that is not there yet.
for _ in $(seq 50); do
    bench version >/dev/null 2>&1 && break
    sleep 0.1
done
# A second rack on the same pipe is told, and runs on without a channel.
second=$(cd "$bin" && NORVAX_SIM_RACK=$rack NORVAX_SIM_CONTROL=$pipe wine_run ./irq-count.exe 0 1 2>&1) ||
    fail "a second rack on the pipe exited $?: $second"
grep -qF "NORVAX_SIM_CONTROL: $pipe: another process serves this pipe" <<<"$second" ||
    fail "a second rack on the pipe said: $second"

reply=$(bench irq 0 25) || fail "norvax-bench irq 0 25 exited $?"
[ "$reply" = "ok taken=25" ] || fail "norvax-bench irq 0 25 answered '$reply'"

state=$(bench state 0) || fail "norvax-bench state 0 exited $?"
[[ "$state" == "ok pending=wait "*"taken=25"* ]] || fail "norvax-bench state 0 answered '$state'"

status=0
bench state 9 >"$work/error.out" 2>"$work/error.err" || status=$?
[ "$status" -eq 1 ] || fail "an error reply exited $status, not 1"
grep -q '^error: ' "$work/error.err" || fail "an error reply went not to standard error: $(cat "$work/error.err")"

watched=$(bench watch --count 2 --interval 50) || fail "watch --count 2 exited $?"
[ "$(grep -c '^refresh [12] at ' <<<"$watched")" -eq 2 ] || fail "watch showed no two refreshes: $watched"
grep -q '^0  *generic  *wait ' <<<"$watched" || fail "watch did not show card 0 waiting: $watched"
json=$(bench --json watch --count 1) || fail "watch --json exited $?"
python3 -c 'import json, sys; line = json.loads(sys.argv[1]); assert line["cards"][0]["taken"] == 25, line' \
    "$json" || fail "watch --json gave '$json'"

status=0
wait "$example" || status=$?
[ "$status" -eq 0 ] || fail "irq-count exited $status: $(cat "$work/example.err")"
[ "$(tr -d '\r' <"$work/example.out")" = "$expected" ] || fail "irq-count printed: $(cat "$work/example.out")"
# Every call traced whole, one line each.
bad=$(grep -cvE '^[A-Za-z]+\([^()]*\) = [0-9.e+-]+( .*)?$' "$work/trace.log" || true)
calls=$(grep -c '^WaitForIRQ(0) = 1$' "$work/trace.log" || true)
[ "$bad" -eq 0 ] && [ "$calls" -eq 25 ] ||
    fail "the trace has $bad broken lines and $calls interrupts taken of 25: $(head -5 "$work/trace.log")"

status=0
bench cards >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "norvax-bench without a rack at the pipe exited $status, not 2"

# Files that are not regular: refused at start-up in one line, at once, with Linux's words.
mkdir "$work/folder"
folder=$(windows_path "$work/folder")
refusals=(
    "NORVAX_SIM_RACK|$folder|NORVAX_SIM_RACK: $folder: cannot read: a directory, not a regular file"
    "NORVAX_SIM_RACK|NUL|NORVAX_SIM_RACK: NUL: cannot read: a character device, not a regular file"
    "NORVAX_SIM_TRACE|$folder|NORVAX_SIM_TRACE: $folder: cannot open the trace: a directory, not a regular file or a character device"
)
# A named pipe that a program serves: opening it must not wait for that program.
(cd "$bin" && NORVAX_SIM_RACK=$rack NORVAX_SIM_CONTROL=$pipe exec "$run" "$prefix" ./irq-count.exe 0 20 \
    >/dev/null 2>&1) &
pids+=("$!")
for _ in $(seq 50); do
    bench version >/dev/null 2>&1 && break
    sleep 0.1
done
refusals+=("NORVAX_SIM_RACK|$pipe|NORVAX_SIM_RACK: $pipe: cannot read: a FIFO, not a regular file")
for case in "${refusals[@]}"; do
    IFS='|' read -r variable value message <<<"$case"
    status=0
    said=$(cd "$bin" && env "$variable=$value" timeout 20 "$run" "$prefix" ./irq-count.exe 0 1 2>&1 |
        tr -d '\r'; exit "${PIPESTATUS[0]}") || status=$?
    [ "$status" -eq 2 ] && [ "$said" = "$message" ] ||
        fail "$variable=$value: exited $status, said '$said', not '$message'"
done
# A character device takes a trace.
said=$(cd "$bin" && NORVAX_SIM_RACK=$rack NORVAX_SIM_TRACE=NUL wine_run ./irq-count.exe 0 1 2>&1) ||
    fail "a trace to NUL: exited $?: $said"

echo "$failures failed"
[ "$failures" -eq 0 ]
