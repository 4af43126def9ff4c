#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, then configures and builds into
# build/NORVAX_PRESET (default: build/default): everything, or only the targets named on the
# command line and what they need (scripts/setup.sh norvax-sample). Idempotent: nothing is
# installed when everything is there, and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-svg-dev libglib2.0-dev libgl-dev libx11-dev libxtst-dev
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
          xvfb xauth fonts-dejavu-core
          dbus-daemon dbus-bin at-spi2-core libatspi2.0-dev
          clang libclang-rt-14-dev nettle-dev
          python3 python3-jsonschema zsh)

source scripts/setup-steps.sh
install_missing "${packages[@]}"
if (($#)); then
    configure_and_build_targets "${NORVAX_PRESET:-default}" "$@"
else
    configure_and_build "${NORVAX_PRESET:-default}"
fi
