#!/usr/bin/env bash
# The real norvax-sample.exe under Wine on a private Xvfb, as a user starts it, beside the
# rack's NORVAX.dll over a rack file: the window appears and lays out its cards as on Linux; a
# click on "Detect Generic IRQs" and the interrupts that norvax-bench.exe raises through the
# named pipe show in the count; "Test Watchdog Timing" runs its course on the watchdog card;
# closing the window (Alt+F4) aborts every card's request and ends the program with 0.
#
# Wine's UI Automation does not answer for Qt's window (WineShortfall.UiAutomationReadsTheWindow),
# so the window is read through the rack's trace, the control pipe, the clipboard (the card
# log) and pictures of the window compared with the Linux window's (LinuxWindow*.png, made by
# this script with --linux over the Linux program).
#   ProgramUnderWine.sh PREFIX BIN_DIR
#   ProgramUnderWine.sh --linux PROGRAM OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

linux=""
if [ "$1" = --linux ]; then
    linux=$2 out=$3
else
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    bin=$2
fi

# A display of its own.
source "$here/../../support/PrivateDisplay.sh"
start_private_display

cat >"$work/rack.json" <<'RACK'
{ "cards": [ { "name": "Counter card", "device_id": "0x2F10", "base": "0x300" },
             { "name": "Watchdog card", "device_id": "0x3B20", "base": "0x340" } ] }
RACK
if [ -n "$linux" ]; then
    pipe=$work/control.sock
    NORVAX_SIM_RACK=$work/rack.json NORVAX_SIM_CONTROL=$pipe NORVAX_SIM_TRACE=$work/trace.log \
        "$linux" >"$work/program.log" 2>&1 &
    bench() { "$(dirname "$linux")/../tools/norvax-bench" --socket "$pipe" "$@"; }
else
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init && wineserver --wait; }' \
            >/dev/null 2>&1
    fi
    pipe="\\\\.\\pipe\\norvax-sample-e2e-$$"
    (cd "$bin" && NORVAX_SIM_RACK="Z:${work//\//\\}\\rack.json" NORVAX_SIM_CONTROL=$pipe \
        NORVAX_SIM_TRACE="Z:${work//\//\\}\\trace.log" exec wine ./norvax-sample.exe \
        >"$work/program.log" 2>&1) &
    bench() { (cd "$bin" && wine ./norvax-bench.exe --socket "$pipe" "$@" | tr -d '\r'); }
fi
program=$!
pids+=("$program")

# Waits up to 30 s for a condition, checked every 0.2 s.
eventually() {
    for _ in $(seq 150); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
traced() { grep -qE "$1" "$work/trace.log" 2>/dev/null; }
count() { grep -cE "$1" "$work/trace.log" 2>/dev/null || true; }
shot() { python3 "$here/window_shot.py" shot "$window" "$1"; }
# How alike a picture of the window is to the Linux window's: sizes and the share of inked
# places in common.
alike() {
    local compared
    compared=$(python3 "$here/window_shot.py" compare "$here/$2" "$1")
    read -r linuxSize wineSize share <<<"$compared"
    echo "$(basename "$1") beside $2: $compared"
    [ "$linuxSize" = "$wineSize" ] || fail "$1 is $wineSize, the Linux window $linuxSize"
    python3 -c "import sys; sys.exit(0 if $share >= $3 else 1)" ||
        fail "$1 is not laid out as the Linux window: $share of its inked places in common"
}
# The card log's text as a user copies it: all of the log view, Ctrl+A, Ctrl+C.
copiedLog() {
    xdotool mousemove --window "$window" 484 212 click 1 key ctrl+a key ctrl+c
    sleep 0.5
    xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}

window=""
findWindow() { window=$(xdotool search --name '^NORVAX Sample$' 2>/dev/null | head -1) && [ -n "$window" ]; }
eventually findWindow || { echo "no window: $(cat "$work/program.log")"; exit 1; }
eventually traced '^WDGInit\(1\)' || fail "the start-up did not reach the watchdog card"
sleep 1
# The cards as the driver gave them, and the window that shows them as on Linux.
traced '^QueryCardInfo\(0, [0-9]+\) = 1 .*name="Counter card"' || fail "card 0 was not asked for"
traced '^QueryCardInfo\(1, [0-9]+\) = 1 .*name="Watchdog card"' || fail "card 1 was not asked for"
if [ -n "$linux" ]; then shot "$out/LinuxWindowAtStart.png"; else
    shot "$work/start.png"
    alike "$work/start.png" LinuxWindowAtStart.png 0.5
fi

# Detection on card 0, selected at start, and 25 interrupts through the pipe.
xdotool mousemove --window "$window" 92 68 click 1
sleep 1
reply=$(bench irq 0 25) || fail "norvax-bench irq 0 25 exited $?"
[ "$reply" = "ok taken=25" ] || fail "norvax-bench irq 0 25 answered '$reply'"
tookAll() { [ "$(count '^WaitForIRQ\(0\) = 1')" -ge 25 ]; }
eventually tookAll || fail "the program took $(count '^WaitForIRQ\(0\) = 1') interrupts, not 25"
state=$(bench state 0)
[[ "$state" == *"taken=25"* ]] || fail "the rack says '$state'"
sleep 1
if [ -n "$linux" ]; then shot "$out/LinuxWindowCounted25.png"; else
    shot "$work/counted.png"
    alike "$work/counted.png" LinuxWindowCounted25.png 0.5
    # The count's label under the button, drawn where Linux draws "25 IRQ(s) detected".
    python3 "$here/window_shot.py" crop "$work/counted.png" 8 80 170 20 "$work/count.png"
    python3 "$here/window_shot.py" crop "$here/LinuxWindowCounted25.png" 8 80 170 20 "$work/linuxCount.png"
    read -r _ _ share < <(python3 "$here/window_shot.py" compare "$work/linuxCount.png" "$work/count.png")
    echo "the count's label beside Linux's: $share"
    python3 -c "import sys; sys.exit(0 if $share >= 0.6 else 1)" || fail "the count is not drawn as Linux draws 25: $share"
fi
copiedLog | grep -qF 'Detecting generic IRQs' || fail "the log does not say that detection runs"

# The watchdog card, chosen in the card list from the keyboard, and its timing test.
xdotool mousemove --window "$window" 300 18 click 1
sleep 1
xdotool key Down Return
sleep 1
xdotool mousemove --window "$window" $((188 + 8 + 153 / 2)) $((40 + 120 + 25 / 2)) click 1
pettedThrice() { [ "$(count '^WDGPet\(1\)')" -ge 3 ]; }
eventually pettedThrice || fail "the timing test petted $(count '^WDGPet\(1\)') times, not 3"
traced '^WDGStart\(1\)' || fail "the timing test did not start the watchdog"
timedOut() { tail -1 <(grep -E '^InPortB\(836\) = ' "$work/trace.log") | grep -qE '= [0-9]*[02468]$'; }
eventually timedOut || fail "the timing test did not see the watchdog time out"

# Closing as a user does (on Linux, with no window manager here, as the session's end does);
# every card's request is aborted, and the program ends with 0.
if [ -n "$linux" ]; then
    kill -TERM "$program"
else
    xdotool windowfocus "$window"
    xdotool key alt+F4
fi
ended() { ! kill -0 "$program" 2>/dev/null; }
eventually ended || { fail "the program did not end"; kill -KILL "$program"; }
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || fail "the program exited $status"
traced '^AbortRequest\(0\)' || fail "card 0's request was not aborted"
traced '^AbortRequest\(1\)' || fail "card 1's request was not aborted"

if ((failures)); then
    echo "--- trace"; tail -20 "$work/trace.log"; echo "--- program"; cat "$work/program.log"
    exit 1
fi
echo "the program under Wine as a user starts it: all held"
