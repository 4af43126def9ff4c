#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows program under Wine in the Wine
# prefix PREFIX, which is made on first use, and exits with the program's status. No display
# is needed: Wine's own dialogs (Mono and Gecko installers) are switched off, and so is its
# debug output, which would mix with the program's.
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
exec wine "$@"
