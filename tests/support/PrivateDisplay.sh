# Sourced by the scripts that show windows on an X display of their own, after setting work (a
# folder that goes with the script) and pids (the processes that its exit ends).

# Starts Xvfb on a free display, which the server names once it is ready, and exports DISPLAY.
start_private_display() {
    exec {displayFd}<> <(:)
    Xvfb -displayfd "$displayFd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    local number
    read -r -t 30 -u "$displayFd" number || { echo "no display: $(cat "$work/xvfb.log")"; exit 1; }
    export DISPLAY=:$number
}
