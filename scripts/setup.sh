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
          clang libclang-rt-14-dev nettle-dev
          python3 python3-jsonschema zsh)

source scripts/setup-steps.sh
install_missing "${packages[@]}"
configure_and_build "${NORVAX_PRESET:-default}"
