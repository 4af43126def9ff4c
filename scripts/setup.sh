#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, then configures and builds into
# build/NORVAX_PRESET (default: build/default). Idempotent: nothing is installed when everything
# is there, and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-svg-dev libgl-dev libx11-dev libxtst-dev
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
          xvfb xauth fonts-dejavu-core
          dbus-daemon dbus-bin at-spi2-core libatspi2.0-dev
          clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

preset="${NORVAX_PRESET:-default}"
jobs="$(nproc)"
# Configured afresh when the build has none yet or the presets changed since it was
# configured, so that a changed preset reaches an existing build.
build="build/${preset}"
stamp="$(cat CMakePresets.json - <<< "$preset" | sha256sum | cut -d' ' -f1)"
if [ ! -f "${build}/build.ninja" ] || [ "$(cat "${build}/.preset-stamp" 2>/dev/null)" != "$stamp" ]; then
    cmake --preset "$preset" --fresh >/dev/null
    echo "$stamp" > "${build}/.preset-stamp"
fi
cmake --build --preset "$preset" -j "$jobs"
