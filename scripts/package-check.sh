#!/usr/bin/env bash
# Builds the Debian packages with cpack and checks them as a user's machine sees them: the
# program, its library (named after the library's SONAME) and the development files each in a
# package of their own with the dependencies between them, lintian finds no warnings (those
# left are overridden in the package, each with its reason), the desktop entry, AppStream metadata and manual pages pass their validators,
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
library_deb=$(ls "$build"/libnorvax1_*_amd64.deb)
development_deb=$(ls "$build"/libnorvax-dev_*_amd64.deb)
echo "packages: $runtime_deb $library_deb $development_deb"

step() { echo "== $*"; }
fail() { echo "$*" >&2; exit 1; }

step "the package split and its dependencies"
version=$(dpkg-deb -f "$library_deb" Version)
depends_of() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//'; }
files_of() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
[ "$(dpkg-deb -f "$runtime_deb" Recommends)" = "bash-completion" ] ||
    fail "norvax-sample does not recommend bash-completion: $(dpkg-deb -f "$runtime_deb" Recommends)"
depends_of "$runtime_deb" | grep -qx "libnorvax1 (= $version)" ||
    fail "norvax-sample does not depend on libnorvax1 (= $version): $(depends_of "$runtime_deb")"
[ "$(depends_of "$development_deb")" = "libnorvax1 (= $version)" ] ||
    fail "libnorvax-dev depends on more than libnorvax1 (= $version): $(depends_of "$development_deb")"
[ "$(readelf -d "$build/simrack/libNORVAX.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = \
    "libNORVAX.so.1" ] || fail "the library's SONAME is not libNORVAX.so.1, as libnorvax1 is named"
files_of "$library_deb" | grep -qx './usr/lib/x86_64-linux-gnu/libNORVAX.so.1' ||
    fail "libnorvax1 holds no libNORVAX.so.1"
if files_of "$runtime_deb" | grep -q 'libNORVAX'; then
    fail "norvax-sample holds the library itself"
fi
if files_of "$library_deb" | grep -q -e '/bin/' -e '\.h$' -e 'libNORVAX\.so$'; then
    fail "libnorvax1 holds more than the library: $(files_of "$library_deb")"
fi
files_of "$development_deb" | grep -qx './usr/lib/x86_64-linux-gnu/libNORVAX.so' ||
    fail "libnorvax-dev holds no link libNORVAX.so"

step "the examples against a staged install"
scripts/example-check.sh

step "lintian: no warnings (those overridden in the packages say why)"
status=0
report=$(lintian --fail-on warning "$runtime_deb" "$library_deb" "$development_deb" 2>&1) ||
    status=$?
grep -v '^running with root' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "lintian found errors or warnings" >&2; exit 1; }
# The warnings overridden, and why (lintian's --show-overrides would count them as failures).
lintian --show-overrides "$runtime_deb" "$library_deb" "$development_deb" 2>&1 |
    grep -e '^O:' -e '^N:' || true

if dpkg-query -W -f='${Status}' norvax-sample 2>/dev/null | grep -q "install ok installed"; then
    echo "norvax-sample is installed already; remove it first" >&2
    exit 1
fi
purge() { apt_get purge norvax-sample libnorvax-dev libnorvax1 >/dev/null 2>&1 || true; }
trap purge EXIT

step "apt-get install"
apt_get install "./$runtime_deb" "./$library_deb" "./$development_deb" >/dev/null
installed_files=$(dpkg -L norvax-sample libnorvax1 libnorvax-dev | sort -u)
[ -f /usr/share/bash-completion/completions/norvax-bench ] ||
    fail "norvax-bench's completion is not where bash-completion looks"
[ -f /usr/share/zsh/vendor-completions/_norvax-bench ] ||
    fail "norvax-bench's zsh completion is not where Debian's zsh looks"
[ -f /usr/share/norvax/schemas/rack-file.schema.json ] ||
    fail "the JSON Schemas are not in /usr/share/norvax/schemas"

step "desktop-file-validate, appstreamcli validate --no-net"
desktop-file-validate /usr/share/applications/org.norvax.sample.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.norvax.sample.metainfo.xml
# The home page and the screenshot come from one setting, the one the packages name too.
homepage=$(dpkg-deb -f "$runtime_deb" Homepage)
metainfo=/usr/share/metainfo/org.norvax.sample.metainfo.xml
grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" ||
    fail "the AppStream home page is not the package's, $homepage"
grep -qE "<image type=\"source\"[^>]*>${homepage//./\\.}/docs/screenshot\.png</image>" "$metainfo" ||
    fail "the AppStream screenshot is not under the home page $homepage"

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
    make -f "$PWD/examples/Makefile" BUILD="$examples_build/with-pkg-config" \
        >>"$examples_build/log" 2>&1 || { cat "$examples_build/log" >&2; exit 1; }
for program in "$examples_build"/with-*/irq-count; do
    output=$(env -u LD_LIBRARY_PATH -u NORVAX_SIM_RACK "$program" 0 1) ||
        { echo "$program: $output" >&2; exit 1; }
    grep -qx "cards: 4" <<<"$output" || { echo "$program: $output" >&2; exit 1; }
done
rm -rf "$examples_build"

step "apt-get purge leaves no files behind"
trap - EXIT
apt_get purge norvax-sample libnorvax-dev libnorvax1 >/dev/null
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
