#!/usr/bin/env bash
# scripts/check-no-posix.sh on small trees: each POSIX include fails the check and is named by
# file and line; what is not one (C and C++ headers, Qt, a quoted header of our own, a comment)
# passes. NoPosixHeadersCheckTest.sh CHECK_SCRIPT
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree_with FOLDER LINE: a fresh tree whose FOLDER/unit.cpp holds LINE after a clean include.
tree_with() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/app" "$work/tree/$1"
    printf '#include <vector>\n%s\n' "$2" > "$work/tree/$1/unit.cpp"
}

refused=(
    "cards|#include <unistd.h>"
    "irq|#include <pthread.h>"
    "watchdog|  #  include <sys/socket.h>"
    "platform|#include <poll.h>"
    "app|#include<netinet/in.h>"
    "cards|#include <linux/limits.h>"
)
for case in "${refused[@]}"; do
    folder=${case%%|*} line=${case#*|}
    tree_with "$folder" "$line"
    if output=$("$check" "$work/tree" 2>&1); then
        echo "FAIL: passed with '$line' in $folder/"; failures=$((failures + 1))
    elif [[ "$output" != *"$folder/unit.cpp:2:"* ]]; then
        echo "FAIL: '$line' in $folder/ not named by file and line: $output"; failures=$((failures + 1))
    fi
done

accepted=(
    "app|#include <cstdio>"
    "cards|#include <signal.h>"
    "irq|#include <QtCore/QThread>"
    "watchdog|#include \"Trace.h\""
    "platform|// #include <unistd.h> is not needed here"
    "app|#include <system_error>"
)
for case in "${accepted[@]}"; do
    folder=${case%%|*} line=${case#*|}
    tree_with "$folder" "$line"
    if ! output=$("$check" "$work/tree" 2>&1); then
        echo "FAIL: refused '$line' in $folder/: $output"; failures=$((failures + 1))
    fi
done

# A POSIX part of its own is let pass beside its Windows sibling, and refused without one.
tree_with platform ""
echo '#include <unistd.h>' > "$work/tree/platform/SignalsPosix.cpp"
if output=$("$check" "$work/tree" 2>&1); then
    echo "FAIL: passed a POSIX part without its Windows sibling"; failures=$((failures + 1))
elif [[ "$output" != *"platform/SignalsPosix.cpp"* ]]; then
    echo "FAIL: the POSIX part without a sibling not named: $output"; failures=$((failures + 1))
fi
echo '#include <windows.h>' > "$work/tree/platform/SignalsWindows.cpp"
if ! output=$("$check" "$work/tree" 2>&1); then
    echo "FAIL: refused a POSIX part beside its Windows sibling: $output"
    failures=$((failures + 1))
fi

# Outside the program's folders the rack may use POSIX.
tree_with app ""
mkdir -p "$work/tree/simrack"
echo '#include <unistd.h>' > "$work/tree/simrack/unit.cpp"
if ! output=$("$check" "$work/tree" 2>&1); then
    echo "FAIL: refused a POSIX include outside the program's folders: $output"
    failures=$((failures + 1))
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
