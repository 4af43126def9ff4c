#!/usr/bin/env bash
# The recorder under Wine: recorded_calls.exe beside the recorder's NORVAX.dll, which loads the
# rack's NORVAX.dll from NORVAX_RECORD_LIBRARY, answers exactly as over the rack's DLL alone;
# the recording read back holds those very calls, the code each found, and the rack DLL's size
# and SHA-256; a program it starts records into a file of its own; a recorder without a driver
# to load refuses with one line and exit status 2.
#   RecordedUnderWine.sh WINE_RUN PREFIX RECORDED_CALLS RACK_DLL RECORDER_DLL
set -euo pipefail
run=$1 prefix=$2 calls=$3 rack_dll=$4 recorder_dll=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../../support/WineScript.sh"

cat >"$work/rack.json" <<'RACK'
{ "reboot_succeeds": false,
  "cards": [ { "name": "Counter card", "device_id": "0x2F10", "base": "0x300" },
             { "name": "Input card \u00e9", "device_id": "0x1A40", "base": "0x2C0",
               "inputs": "01 02 03 04 05 06" },
             { "name": "Watchdog card", "device_id": "0x3B20", "base": "0x340",
               "temperature": 0.1, "status": 163 },
             { "name": "Failing card", "device_id": "0x2F11", "base": "0x360",
               "query_fails": true } ] }
RACK
export NORVAX_SIM_RACK
NORVAX_SIM_RACK=$(windows_path "$work/rack.json")

# The program over the rack's DLL, where it was built, and beside the recorder.
mkdir "$work/recorded"
cp "$calls" "$recorder_dll" "$work/recorded/"
recorded_calls="$work/recorded/$(basename "$calls")"
plain=$(wine_run "$calls" calls)
[ "$(wc -l <<<"$plain")" -ge 30 ] || fail "the table made too few calls: $plain"
recording="$work/calls.jsonl"
recorded=$(NORVAX_RECORD_LIBRARY=$(windows_path "$rack_dll") \
    NORVAX_RECORD_FILE=$(windows_path "$recording") wine_run "$recorded_calls" calls) ||
    fail "the recorded run ended with status $?"
[ "$recorded" = "$plain" ] ||
    fail "the recorded run answered otherwise: $(diff <(echo "$plain") <(echo "$recorded"))"

# The recording read back: the same calls, the rack's DLL identified, nothing lost, and lines
# ended with \n alone.
read_back=$(wine_run "$calls" read "$(windows_path "$recording")") ||
    fail "the recording does not read back: $read_back"
header=$(head -n 1 <<<"$read_back")
expected_header="library size=$(stat -c %s "$rack_dll") sha256=$(sha256sum "$rack_dll" | cut -d' ' -f1) lost=0"
[ "$header" = "$expected_header" ] || fail "the recording's header: $header, not $expected_header"
[ "$(tail -n +2 <<<"$read_back")" = "$plain" ] ||
    fail "the recording holds other calls: $(diff <(echo "$plain") <(tail -n +2 <<<"$read_back"))"
if grep -q $'\r' "$recording"; then
    fail "the recording's lines end with \\r\\n"
fi

# Each call found the code the program set before it, and the recording says so.
calls_made=$(wc -l <<<"$plain")
before=$(wine_run "$calls" before "$(windows_path "$recording")")
[ "$before" = "error_before=4321 in $calls_made of $calls_made calls" ] ||
    fail "the codes found before the calls: $before"

# A program the recorded one starts with system() inherits the recorder and its file: it
# finds the file taken, records into FILE.PID instead, and the parent's recording holds the
# parent's two calls alone.
parent="$work/parent.jsonl"
started=$(NORVAX_RECORD_LIBRARY=$(windows_path "$rack_dll") \
    NORVAX_RECORD_FILE=$(windows_path "$parent") \
    wine_run "$recorded_calls" system "$(windows_path "$recorded_calls") calls" 2>"$work/err") ||
    fail "the run that starts a child ended with status $?"
[ "$(tail -n 1 <<<"$started")" = "status 0" ] || fail "the child program: $started"
parent_calls=$(wine_run "$calls" read "$(windows_path "$parent")" | tail -n +2)
[ "$(wc -l <<<"$parent_calls")" = 2 ] && [[ $parent_calls == *GetNumCards* ]] ||
    fail "the parent's recording: $parent_calls"
children=("$parent".*)
[ "${#children[@]}" = 1 ] && [ -e "${children[0]}" ] ||
    fail "not one recording of the child: ${children[*]}"
child_calls=$(wine_run "$calls" read "$(windows_path "${children[0]}")" | tail -n +2)
[ "$child_calls" = "$plain" ] || fail "the child's recording holds other calls"
grep -q "another process records into it: this process records into" "$work/err" ||
    fail "the child did not say where it records: $(cat "$work/err")"

# Without a driver to load, the first call ends the program with one line, as a program
# without its driver does not start; nothing is recorded.
refused() {
    local expected=$1 library=$2 status=0
    rm -f "$recording"
    NORVAX_RECORD_LIBRARY=$library NORVAX_RECORD_FILE=$(windows_path "$recording") \
        wine_run "$recorded_calls" calls >"$work/out" 2>"$work/err" || status=$?
    local err
    err=$(tr -d '\r' <"$work/err")
    [ "$status" = 2 ] || fail "NORVAX_RECORD_LIBRARY='$library': status $status, not 2"
    [ -s "$work/out" ] && fail "NORVAX_RECORD_LIBRARY='$library': calls were answered"
    [ "$(wc -l <<<"$err")" = 1 ] && [[ $err == *"$expected"* ]] ||
        fail "NORVAX_RECORD_LIBRARY='$library': '$err' does not say '$expected'"
}
refused "NORVAX_RECORD_LIBRARY is not set" ""
refused "cannot load" "$(windows_path "$work/none.dll")"
refused "is the recorder itself" "$(windows_path "$work/recorded/$(basename "$recorder_dll")")"

[ "$failures" = 0 ] || exit 1
echo "the recorder under Wine: every check passed"
