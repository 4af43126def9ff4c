#!/usr/bin/env bash
# Cross-builds Qt for 64-bit Windows (MinGW-w64) from Debian's own source of the Qt the Linux
# build uses, so that its host tools (moc, rcc, uic) match, with only what the program and its
# tests load: Core, Gui, Widgets, Test, the windows, offscreen and minimal platforms and the
# Windows styles. The result is cached outside the checkout, keyed by the version and the
# options; a machine that has it does not build again. Prints the Qt prefix on its last line.
#   scripts/build-qt-windows.sh [--where]
# With --where it only prints where that Qt lies, and fails when it has not been built.
# NORVAX_CACHE (default ~/.cache/norvax) holds the cache; NORVAX_QT_JOBS (default: the cores)
# bounds the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

version=$(dpkg-query -W -f '${Version}' qt6-base-dev)
cache=${NORVAX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvax}
jobs=${NORVAX_QT_JOBS:-$(nproc)}
toolchain=$checkout/cmake/toolchains/qt-mingw-w64-x86_64.cmake

# Tablet events are off because Debian's tarball leaves out wintab.h.
options=(-qt-host-path /usr -xplatform win32-g++ -release -shared -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-zstd -qt-zlib -qt-libpng -qt-pcre -qt-freetype
    -qt-harfbuzz -no-feature-network -no-feature-xml -no-feature-sql
    -no-feature-printsupport -no-feature-concurrent -no-feature-jpeg -no-feature-gif
    -no-feature-vulkan)
# CMake's own options: Debian keeps its Qt's CMake files under the architecture's folder.
cmakeOptions=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DFEATURE_tabletevent=OFF)
# The key holds the toolchain's text, not its path, so that every checkout shares the cache.
keyed=()
for option in "${cmakeOptions[@]}"; do
    [[ $option == -DCMAKE_TOOLCHAIN_FILE=* ]] || keyed+=("$option")
done
key=$( (printf '%s\n' "${options[@]}" "${keyed[@]}"
    cat "$toolchain") | sha256sum | cut -c1-12)
prefix=$cache/qt-$version-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
if [ "${1:-}" = --where ]; then
    echo "Qt for Windows is not built yet: scripts/build-qt-windows.sh builds it" >&2
    exit 1
fi

# Debian's source comes through a sources list and lists folder of its own, so that the
# machine's apt sources stay as they are; apt checks it against the archive's signed index.
apt=$cache/apt
mkdir -p "$apt/parts" "$apt/lists/partial" "$cache/src"
cat >"$apt/parts/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
aptOptions=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/parts"
    -o "Dir::State::Lists=$apt/lists" -o "APT::Sandbox::User=root")
dsc=$cache/src/qt6-base_${version#*:}.dsc
if [ ! -f "$dsc" ]; then
    apt-get "${aptOptions[@]}" update
    (cd "$cache/src" && apt-get "${aptOptions[@]}" source --download-only "qt6-base=$version")
fi

work=$cache/build-qt-$version-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"
dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null
mkdir "$work/build"
start=$(date +%s)
(cd "$work/build" && "$work/src/configure" -prefix "$prefix" "${options[@]}" -- \
    "${cmakeOptions[@]}")
nice cmake --build "$work/build" -j "$jobs"
cmake --install "$work/build" >/dev/null

# The compiler's run-time DLLs that Qt's DLLs load go beside them.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$runtime/libstdc++-6.dll" "$runtime/libgcc_s_seh-1.dll" \
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$prefix/bin/"
echo "Qt $version for Windows built in $(($(date +%s) - start)) s with $jobs jobs" \
    >"$prefix/.complete"
rm -rf "$work"
cat "$prefix/.complete" >&2
echo "$prefix"
