#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang with ASan and UBSan) and fuzzes the rack-file
# loader, the control-channel commands and the recording's reader for NORVAX_FUZZ_SECONDS each
# (30), after replaying each target's regressions (inputs that once made it fail). The
# committed corpus is read, not changed; new inputs go to build/fuzz/corpus/, and the input of
# a fault to build/fuzz/findings/, to be kept in fuzz/regressions/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
NORVAX_PRESET=fuzz scripts/setup.sh
seconds="${NORVAX_FUZZ_SECONDS:-30}"
for target in rack_file control_command recording; do
    program="build/fuzz/fuzz/fuzz_${target}"
    corpus="build/fuzz/corpus/${target}"
    findings="build/fuzz/findings/${target}"
    log="build/fuzz/${target}.log"
    mkdir -p "$corpus" "$findings"
    rm -f "$findings"/*

    regressions=(fuzz/regressions/"${target}"/*)
    if [ -e "${regressions[0]}" ]; then
        echo "== ${target}: replaying ${#regressions[@]} regressions"
        "$program" "${regressions[@]}" > "$log" 2>&1 || { cat "$log"; exit 1; }
    fi

    echo "== ${target}: fuzzing for ${seconds} s"
    status=0
    "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -dict="fuzz/${target}.dict" -artifact_prefix="${findings}/" \
        "$corpus" "fuzz/corpus/${target}" > "$log" 2>&1 || status=$?
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$log" || true
    if [ "$status" -ne 0 ] || ls "$findings"/* > /dev/null 2>&1; then
        grep -E -A 30 '^==[0-9]+==ERROR|deadly signal|^(a reply|an exception|the )' "$log" |
            head -n 60 >&2 || true
        echo "fuzzing ${target} found a fault: see ${log} and ${findings}/" >&2
        exit 1
    fi
done
