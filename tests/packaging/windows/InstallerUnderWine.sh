#!/usr/bin/env bash
# The Windows installer under Wine, each time in a fresh Wine prefix: a silent install puts the
# program, its Qt DLLs and plugins, the compiler's run-time, norvax-bench, the simulated
# NORVAX.dll, a Start-menu entry and an uninstaller in place; the installed program starts over
# the installed NORVAX.dll and ends with 0 when its window is closed; the silent uninstall
# removes all it installed. Where a maker's NORVAX.dll is in the system folder, the installer
# leaves it as it is and installs no NORVAX.dll beside the program, which binds the maker's.
#   InstallerUnderWine.sh INSTALLER
set -euo pipefail
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for prefix in "$work"/prefix-*; do
        [ ! -d "$prefix" ] || WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A display of its own.
source "$(dirname "$0")/../../support/PrivateDisplay.sh"
start_private_display

cat >"$work/rack.json" <<'RACK'
{ "cards": [ { "name": "Counter card", "device_id": "0x2F10", "base": "0x300" } ] }
RACK

freshPrefix() {
    export WINEPREFIX=$work/prefix-$1
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    drive=$WINEPREFIX/drive_c
    installed="$drive/Program Files/NORVAX Sample"
    menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/NORVAX Sample"
}
install() {
    wine "$installer" /S >/dev/null 2>&1 || fail "the silent install exited $?"
    wineserver --wait
}
# Starts the installed program over the rack file, waits for its window and closes it as a
# user does; its exit status and the trace of the NORVAX.dll it bound.
runInstalled() {
    rm -f "$work/trace.log"
    (cd "$installed/bin" && NORVAX_SIM_RACK="Z:${work//\//\\}\\rack.json" \
        NORVAX_SIM_TRACE="Z:${work//\//\\}\\trace.log" exec wine ./norvax-sample.exe \
        >"$work/program.log" 2>&1) &
    local program=$! window=""
    pids+=("$program")
    for _ in $(seq 150); do
        window=$(xdotool search --name '^NORVAX Sample$' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "the installed program showed no window: $(cat "$work/program.log")"
    sleep 1
    [ -z "$window" ] || { xdotool windowfocus "$window"; xdotool key alt+F4; }
    local status=0
    for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
    wait "$program" || status=$?
    [ "$status" -eq 0 ] || fail "the installed program exited $status"
}

# A machine without cards: the simulated rack comes with the program.
freshPrefix plain
install
for file in bin/norvax-sample.exe bin/norvax-bench.exe bin/NORVAX.dll bin/Qt6Core.dll \
    bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll \
    bin/libwinpthread-1.dll bin/platforms/qwindows.dll bin/styles/qwindowsvistastyle.dll \
    Uninstall.exe; do
    [ -f "$installed/$file" ] || fail "the install has no $file"
done
[ -f "$menu/NORVAX Sample.lnk" ] || fail "no Start-menu entry: $(ls -R "$drive/ProgramData/Microsoft/Windows/Start Menu" 2>&1)"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\NORVAX Sample' >/dev/null 2>&1 ||
    fail "the install is not listed for removal"
runInstalled
grep -q '^GetNumCards() = 1' "$work/trace.log" 2>/dev/null ||
    fail "the installed program did not bind the installed NORVAX.dll: $(cat "$work/trace.log" 2>&1)"
wine "$installed/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall exited $?"
wineserver --wait
[ ! -e "$installed" ] || fail "the uninstall left: $(cd "$installed" && find . | head)"
[ ! -e "$menu" ] || fail "the uninstall left the Start-menu entry"
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\NORVAX Sample' >/dev/null 2>&1 ||
    fail "the uninstall left the install listed"

# A machine with the maker's driver: its NORVAX.dll in the system folder stays as it is, and
# none is installed beside the program, where it would shadow the maker's.
freshPrefix makers
makers=$drive/windows/system32/NORVAX.dll
# The maker's stand-in: the rack's DLL from the build beside the installer, marked.
cp "$(dirname "$installer")/bin/NORVAX.dll" "$makers"
printf 'maker' >>"$makers"
cp "$makers" "$work/makers.dll"
install
[ -f "$installed/bin/norvax-sample.exe" ] || fail "beside the maker's driver the program was not installed"
[ ! -e "$installed/bin/NORVAX.dll" ] || fail "beside the maker's driver the simulated NORVAX.dll was installed"
cmp -s "$makers" "$work/makers.dll" || fail "the maker's NORVAX.dll was changed"
runInstalled
grep -q '^GetNumCards() = 1' "$work/trace.log" 2>/dev/null ||
    fail "the installed program did not bind the maker's NORVAX.dll"
wine "$installed/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall exited $?"
wineserver --wait
cmp -s "$makers" "$work/makers.dll" || fail "the uninstall changed or removed the maker's NORVAX.dll"

((failures == 0)) || exit 1
echo "the installer under Wine: all held"
