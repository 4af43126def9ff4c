#!/usr/bin/env bash
# Installs what the Windows builds need on a Debian 12 machine when it is missing (the
# MinGW-w64 cross compilers with POSIX threads, Wine with its 32-bit part, GoogleTest's
# sources; for the program, Qt's tools of this machine, Debian's source tools, NSIS, Xvfb and
# what drives and reads a window there, and what draws the icon), then configures and builds
# the presets windows-x64, windows-x86 and windows-qt (or those named as arguments), the last
# over Qt for Windows, which scripts/build-qt-windows.sh builds once per machine; with
# NORVAX_PRESET=ci, as CI sets it, warnings are errors. Idempotent, like scripts/setup.sh.
#   scripts/setup-windows.sh [PRESET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-steps.sh

# 32-bit Wine runs the x86 build's tests; it comes from Debian's i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo dpkg --add-architecture i386
fi
install_missing cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    wine wine64 wine32:i386 googletest nlohmann-json3-dev libcli11-dev \
    qt6-base-dev dpkg-dev nsis xvfb xauth xdotool xclip python3 librsvg2-bin icoutils \
    fonts-dejavu-core

warningsAsErrors=OFF
[ "${NORVAX_PRESET:-}" != ci ] || warningsAsErrors=ON
presets=("$@")
((${#presets[@]})) || presets=(windows-x64 windows-x86 windows-qt)
for preset in "${presets[@]}"; do
    if [ "$preset" = windows-qt ]; then
        started=$SECONDS
        scripts/build-qt-windows.sh >/dev/null
        echo "windows: Qt for Windows ready in $((SECONDS - started)) s"
    fi
    configure_and_build "$preset" -DNORVAX_WARNINGS_AS_ERRORS=$warningsAsErrors
done
