#!/usr/bin/env bash
# The program's window read as a screen reader reads it on Windows, through UI Automation
# (uia-read.exe): its buttons by name, under Wine on a private Xvfb. Under Wine 8 the client's
# first call waits for good on Qt's window, so ctest expects this to fail there
# (WineShortfall.UiAutomationReadsTheWindow); on Windows it holds.
#   UiAutomationUnderWine.sh PREFIX BIN_DIR UIA_READ
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bin=$2 reader=$3
work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# A display of its own.
source "$(dirname "$0")/../../support/PrivateDisplay.sh"
start_private_display
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init && wineserver --wait; }' \
        >/dev/null 2>&1
fi

cat >"$work/rack.json" <<'RACK'
{ "cards": [ { "name": "Counter card", "device_id": "0x2F10", "base": "0x300" } ] }
RACK
(cd "$bin" && NORVAX_SIM_RACK="Z:${work//\//\\}\\rack.json" exec wine ./norvax-sample.exe \
    >"$work/program.log" 2>&1) &
pids+=($!)
for _ in $(seq 150); do
    xdotool search --name '^NORVAX Sample$' >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 1
status=0
timeout 30 wine "$reader" "NORVAX Sample" >"$work/read.txt" 2>&1 || status=$?
tr -d '\r' <"$work/read.txt"
[ "$status" -eq 0 ] || { echo "uia-read.exe ended with $status (124: it waited for good)"; exit 1; }
for name in "Detect Generic IRQs" "Abort IRQ Detect"; do
    grep -qF " $name" "$work/read.txt" || { echo "no element named $name"; exit 1; }
done
echo "the window read through UI Automation"
