#!/usr/bin/env bash
# Builds the Debian packages with cpack and checks them as a user's machine sees them: lintian
# finds no errors, the desktop entry, AppStream metadata and manual pages pass their validators,
# the packages install with apt-get, the installed program binds the installed simulated rack,
# shows its window under Xvfb, answers on its control channel and exits 0 when the window is
# closed, the examples build against the installed development package, and purging leaves
# none of the packages' files behind. Before that, scripts/example-check.sh builds and runs the
# examples against a staged install. Needs root (or sudo) for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"
}

# cpack reads the binaries with file (and readelf, dpkg-shlibdeps of build-essential).
tools=(file lintian desktop-file-utils appstream man-db groff-base xvfb xauth python3 python3-xlib)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt_get update
    apt_get install --no-install-recommends "${missing[@]}"
fi

scripts/setup.sh
build="build/${NORVAX_PRESET:-default}"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
runtime_deb=$(ls "$build"/norvax-sample_*_amd64.deb)
development_deb=$(ls "$build"/libnorvax-dev_*_amd64.deb)
echo "packages: $runtime_deb $development_deb"

step() { echo "== $*"; }

step "the examples against a staged install"
scripts/example-check.sh

step "lintian: no errors"
status=0
report=$(lintian --fail-on error "$runtime_deb" "$development_deb" 2>&1) || status=$?
grep -v '^running with root' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "lintian found errors" >&2; exit 1; }

if dpkg-query -W -f='${Status}' norvax-sample 2>/dev/null | grep -q "install ok installed"; then
    echo "norvax-sample is installed already; remove it first" >&2
    exit 1
fi
purge() { apt_get purge norvax-sample libnorvax-dev >/dev/null 2>&1 || true; }
trap purge EXIT

step "apt-get install"
apt_get install "./$runtime_deb" "./$development_deb" >/dev/null
installed_files=$(dpkg -L norvax-sample libnorvax-dev | sort -u)

step "desktop-file-validate, appstreamcli validate --no-net"
desktop-file-validate /usr/share/applications/org.norvax.sample.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.norvax.sample.metainfo.xml

step "man -l renders both pages without warnings"
for page in /usr/share/man/man1/norvax-sample.1.gz /usr/share/man/man1/norvax-bench.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings" >&2
        exit 1
    fi
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" ||
        { echo "$page: no EXIT STATUS section" >&2; exit 1; }
done

step "the installed program binds the installed libNORVAX.so.1"
bound=$(env -u LD_LIBRARY_PATH ldd /usr/bin/norvax-sample | awk '$1 == "libNORVAX.so.1" { print $3 }')
if [ -z "$bound" ] ||
    [ "$(readlink -f "$bound")" != "$(readlink -f /usr/lib/x86_64-linux-gnu/libNORVAX.so.1)" ]; then
    echo "norvax-sample binds libNORVAX.so.1 at '${bound:-nowhere}'" >&2
    exit 1
fi

step "the installed program under Xvfb"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" /usr/bin/python3 scripts/check-installed-window.py

step "the examples against the installed libnorvax-dev, with find_package and pkg-config"
examples_build=$(mktemp -d)
cmake -S examples -B "$examples_build/with-cmake" -G Ninja >"$examples_build/log" 2>&1 &&
    cmake --build "$examples_build/with-cmake" >>"$examples_build/log" 2>&1 &&
    mkdir "$examples_build/with-pkg-config" &&
    make -C "$examples_build/with-pkg-config" -f "$PWD/examples/Makefile" VPATH="$PWD/examples" \
        >>"$examples_build/log" 2>&1 || { cat "$examples_build/log" >&2; exit 1; }
for program in "$examples_build"/with-*/irq-count; do
    output=$(env -u LD_LIBRARY_PATH -u NORVAX_SIM_RACK "$program" 0 1) ||
        { echo "$program: $output" >&2; exit 1; }
    grep -qx "cards: 4" <<<"$output" || { echo "$program: $output" >&2; exit 1; }
done
rm -rf "$examples_build"

step "apt-get purge leaves no files behind"
trap - EXIT
apt_get purge norvax-sample libnorvax-dev >/dev/null
left=()
while IFS= read -r path; do
    # Folders such as /usr/share/doc stay for other packages; the packages' own files go.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == */norvax* || "$path" == */NORVAX ]]; }; then
        left+=("$path")
    fi
done <<<"$installed_files"
if ((${#left[@]})); then
    printf 'left behind: %s\n' "${left[@]}" >&2
    exit 1
fi
echo "package check passed"
