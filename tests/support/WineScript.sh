# Sourced by the scripts that run Windows programs under Wine, after setting run (wine-run.sh)
# and prefix (the Wine prefix): counting failures, running a program, naming a file.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Windows programs end their lines with \r\n.
wine_run() {
    "$run" "$prefix" "$@" | tr -d '\r'
    return "${PIPESTATUS[0]}"
}
# The Windows name of a file here (Wine's drive Z: is /).
windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}
