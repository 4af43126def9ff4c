#!/usr/bin/env bash
# Checks that every C and C++ source of the project is formatted as the committed
# .clang-format says, with clang-format 14 (installed when missing); lists what is not and
# fails. `clang-format-14 -i FILE` formats a file.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format-14 > /dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "installing: clang-format-14"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        clang-format-14
fi

git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
    xargs -0 clang-format-14 --style=file --dry-run -Werror
echo "formatting: every source as .clang-format says"
