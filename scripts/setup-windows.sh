#!/usr/bin/env bash
# Installs what the Windows builds need on a Debian 12 machine when it is missing (the
# MinGW-w64 cross compilers with POSIX threads, Wine with its 32-bit part, GoogleTest's
# sources), then configures and builds the presets windows-x64 and windows-x86 (or those named
# as arguments); with NORVAX_PRESET=ci, as CI sets it, warnings are errors. Idempotent, like
# scripts/setup.sh.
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
    wine wine64 wine32:i386 googletest nlohmann-json3-dev libcli11-dev

warningsAsErrors=OFF
[ "${NORVAX_PRESET:-}" != ci ] || warningsAsErrors=ON
presets=("$@")
((${#presets[@]})) || presets=(windows-x64 windows-x86)
for preset in "${presets[@]}"; do
    configure_and_build "$preset" -DNORVAX_WARNINGS_AS_ERRORS=$warningsAsErrors
done
