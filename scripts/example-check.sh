#!/usr/bin/env bash
# Builds examples/ out of the tree against a staged install (cmake --install --prefix into a
# temporary folder), once with find_package(NORVAX) and once with pkg-config, and runs each
# build on a rack file while the staged norvax-bench raises interrupts through the control
# channel; checks what the example prints. Expects the build of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build="build/${NORVAX_PRESET:-default}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a build step quietly, showing its output when it fails.
quietly() {
    "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; echo "failed: $*" >&2; exit 1; }
}

stage="$work/stage"
quietly cmake --install "$build" --prefix "$stage"
pc_file=$(find "$stage" -name norvax.pc)
pc_dir=$(dirname "$pc_file")
lib_dir=$(dirname "$pc_dir")

echo "== examples with find_package(NORVAX) against $stage"
quietly cmake -S examples -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage" \
    -DCMAKE_C_FLAGS=-Werror
quietly cmake --build "$work/with-cmake"

echo "== examples with pkg-config against $stage"
PKG_CONFIG_PATH="$pc_dir" quietly make -f "$source_dir/examples/Makefile" \
    BUILD="$work/with-pkg-config" CFLAGS="-O2 -Werror"

cat >"$work/rack.json" <<'RACK'
{ "cards": [ { "name": "Counter card", "device_id": "0x2F10", "base": "0x300" },
             { "name": "Watchdog card", "device_id": "0x3B20", "base": "0x340" } ] }
RACK
expected='cards: 2
card 0: "Counter card" device 0x2F10 base 0x300
card 1: "Watchdog card" device 0x3B20 base 0x340
counting the interrupts of card 0 for 3 s
interrupts: 25
wait ended: aborted (last error 995)'

# Runs one build of irq-count on the rack file, raising 25 interrupts on card 0 while it counts.
run_example() {
    local program=$1 name=$2
    local socket="$work/$name.sock" output="$work/$name.out"
    shift 2
    env "$@" NORVAX_SIM_RACK="$work/rack.json" NORVAX_SIM_CONTROL="$socket" \
        "$program" 0 3 >"$output" &
    local pid=$!
    for _ in $(seq 100); do
        [ -S "$socket" ] && break
        sleep 0.05
    done
    local reply
    reply=$("$stage/bin/norvax-bench" --socket "$socket" irq 0 25) || true
    local status=0
    wait "$pid" || status=$?
    if [ "$reply" != "ok taken=25" ] || [ "$status" -ne 0 ] || [ "$(cat "$output")" != "$expected" ]; then
        echo "$name: norvax-bench irq answered '$reply'; irq-count exited $status and printed:" >&2
        cat "$output" >&2
        exit 1
    fi
    echo "$name: $(tail -2 "$output" | tr '\n' ' ')"
}

echo "== irq-count on a rack file, interrupts raised through the control channel"
# The CMake build finds the staged library by its build RUNPATH; the pkg-config one is told.
run_example "$work/with-cmake/irq-count" find_package
run_example "$work/with-pkg-config/irq-count" pkg-config LD_LIBRARY_PATH="$lib_dir"
echo "example check passed"
