# The two steps of the set-up scripts (scripts/setup.sh, scripts/setup-windows.sh), sourced by
# them from the project's root.

# install_missing PACKAGE...: installs with apt-get those of the Debian packages that are not
# installed, after apt-get update; nothing when all are.
install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    local started=$SECONDS
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=300 "${missing[@]}"
    echo "installed in $((SECONDS - started)) s"
}

# configure_preset PRESET [CMAKE_ARGUMENT...]: configures the preset afresh when its build has
# none yet or the presets (or the arguments) changed since, so that a changed preset reaches an
# existing build.
configure_preset() {
    local preset=$1
    shift
    local build="build/${preset}"
    local stamp
    stamp="$(cat CMakePresets.json - <<< "$preset $*" | sha256sum | cut -d' ' -f1)"
    if [ ! -f "${build}/build.ninja" ] || [ "$(cat "${build}/.preset-stamp" 2>/dev/null)" != "$stamp" ]; then
        cmake --preset "$preset" --fresh "$@" >/dev/null
        echo "$stamp" > "${build}/.preset-stamp"
    fi
}

# configure_and_build PRESET [CMAKE_ARGUMENT...]: configures the preset as configure_preset
# does, then builds all of it, incrementally.
configure_and_build() {
    configure_preset "$@"
    cmake --build --preset "$1" -j "$(nproc)"
}

# configure_and_build_targets PRESET TARGET...: configures the preset as configure_preset does,
# then builds only the targets named and what they need, incrementally.
configure_and_build_targets() {
    local preset=$1
    shift
    configure_preset "$preset"
    cmake --build --preset "$preset" -j "$(nproc)" --target "$@"
}
