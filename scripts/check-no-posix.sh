#!/usr/bin/env bash
# Checks that the program's own sources (app/, cards/, irq/, watchdog/, platform/) include no
# POSIX or Linux header, so that they build on Windows as they stand: everything of the system
# they need comes from Qt or the C++ library. The one exception is what Qt does not offer, in a
# part of its own named NamePosix.cpp, which the build takes only where Windows's sibling
# NameWindows.cpp is not; a POSIX part without that sibling fails too. Lists each offending
# line and fails.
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
                --include='*.hpp' --exclude='*Posix.*' "$pattern" "${existing[@]}"); then
    echo "POSIX headers in the program's own sources (use Qt or the C++ library):" >&2
    echo "$found" >&2
    exit 1
fi
lonely=()
while IFS= read -r part; do
    [ -e "${part/%Posix.${part##*.}/Windows.${part##*.}}" ] || lonely+=("$part")
done < <(find "${existing[@]}" -type f -name '*Posix.*')
if ((${#lonely[@]})); then
    echo "POSIX parts of the program without a Windows sibling (NameWindows.cpp):" >&2
    printf '%s\n' "${lonely[@]}" >&2
    exit 1
fi
echo "no POSIX header in ${existing[*]}, outside their POSIX parts"
