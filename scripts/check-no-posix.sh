#!/usr/bin/env bash
# Checks that the program's own sources (app/, cards/, irq/, watchdog/, platform/) include no
# POSIX or Linux header, so that they build on Windows as they stand: everything of the system
# they need comes from Qt or the C++ library. Lists each offending line and fails.
#   scripts/check-no-posix.sh [ROOT]   (ROOT: the tree to check, by default this one)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
folders=(app cards irq watchdog platform)

# The headers of POSIX that ISO C and C++ do not have, and the systems' own folders.
posix='aio|cpio|dirent|dlfcn|fcntl|fmtmsg|fnmatch|ftw|glob|grp|iconv|langinfo|libgen|monetary'
posix+='|mqueue|ndbm|netdb|nl_types|poll|pthread|pwd|regex|sched|search|semaphore|spawn'
posix+='|strings|stropts|syslog|tar|termios|trace|ulimit|unistd|utime|utmpx|wordexp'
posix+='|execinfo|err|error|features|malloc|mntent|paths|pty|shadow|sysexits|ucontext|values'
folders_re='sys|arpa|net|netinet|linux|asm|bits|gnu|scsi|mtd|rdma|sound|xen'
# System headers only (<...>): the project's own, in quotes, may share a name with one.
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(($posix)\\.h|($folders_re)/[^>]*)>"

cd "$root"
existing=()
for folder in "${folders[@]}"; do
    [ -d "$folder" ] && existing+=("$folder")
done
if ((${#existing[@]} == 0)); then
    echo "check-no-posix: none of ${folders[*]} under $root" >&2
    exit 2
fi
if found=$(grep -rnE --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' \
                --include='*.hpp' "$pattern" "${existing[@]}"); then
    echo "POSIX headers in the program's own sources (use Qt or the C++ library):" >&2
    echo "$found" >&2
    exit 1
fi
echo "no POSIX header in ${existing[*]}"
