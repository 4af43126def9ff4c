#!/usr/bin/python3
"""Starts the installed norvax-sample on the demo rack under the X display in DISPLAY, waits
for its window to show and draw with the installed icon, asks the rack's control channel for
its version and cards through the installed norvax-bench, then closes the window as a window manager would (WM_DELETE_WINDOW)
and expects exit status 0. Exits 1 with a reason on the first fault."""

import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

PROGRAM = "/usr/bin/norvax-sample"
BENCH = "/usr/bin/norvax-bench"
TITLE = "NORVAX Sample"
SHOW_TIMEOUT_S = 30
EXIT_TIMEOUT_S = 15


def fail(reason):
    print(f"check-installed-window: {reason}", file=sys.stderr)
    sys.exit(1)


def property_of(disp, window, name, kind):
    try:
        reply = window.get_full_property(disp.intern_atom(name), kind)
    except xerror.XError:
        return None
    return reply.value if reply else None


def shown_window_of(disp, pid):
    """The viewable top-level window of the process with its title, once it has drawn."""
    for window in disp.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            owner = property_of(disp, window, "_NET_WM_PID", Xatom.CARDINAL)
            if not owner or owner[0] != pid:
                continue
            title = property_of(disp, window, "_NET_WM_NAME", disp.intern_atom("UTF8_STRING"))
            if title is None or (title.decode() if isinstance(title, bytes) else title) != TITLE:
                continue
            corner = window.get_image(0, 0, 16, 16, X.ZPixmap, 0xFFFFFFFF).data
        except xerror.XError:
            continue  # the window went away meanwhile
        # A new window is black until the program paints it.
        if any(corner):
            return window
    return None


def send_close_request(disp, window):
    protocols = disp.intern_atom("WM_PROTOCOLS")
    message = xevent.ClientMessage(window=window, client_type=protocols,
                                   data=(32, [disp.intern_atom("WM_DELETE_WINDOW"),
                                              X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    disp.flush()


def main():
    if "DISPLAY" not in os.environ:
        fail("no DISPLAY (run under xvfb-run)")
    with tempfile.TemporaryDirectory(prefix="norvax-package-") as folder:
        socket_path = os.path.join(folder, "control.sock")
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith("NORVAX_SIM_") and key not in
                       ("LD_LIBRARY_PATH", "QT_QPA_PLATFORM")}
        environment["NORVAX_SIM_CONTROL"] = socket_path
        program = subprocess.Popen([PROGRAM], env=environment)
        try:
            disp = xdisplay.Display()
            deadline = time.monotonic() + SHOW_TIMEOUT_S
            window = None
            while window is None:
                if program.poll() is not None:
                    fail(f"{PROGRAM} exited with {program.returncode} before showing its window")
                if time.monotonic() > deadline:
                    fail(f"no drawn window titled {TITLE!r} within {SHOW_TIMEOUT_S} s")
                time.sleep(0.2)
                window = shown_window_of(disp, program.pid)
            print(f"window shown: {TITLE!r}")
            # Set right after the window's first drawing.
            icon = property_of(disp, window, "_NET_WM_ICON", Xatom.CARDINAL)
            icon_deadline = time.monotonic() + 10
            while not icon and time.monotonic() < icon_deadline:
                time.sleep(0.05)
                icon = property_of(disp, window, "_NET_WM_ICON", Xatom.CARDINAL)
            if not icon or len(icon) < 2 + 16 * 16:
                fail("the window has no icon (_NET_WM_ICON)")
            print(f"window icon: {len(icon)} values, the first image {icon[0]}x{icon[1]}")

            version_run = subprocess.run([BENCH, "--socket", socket_path, "version"],
                                         capture_output=True, text=True, timeout=10)
            if version_run.returncode != 0 or not version_run.stdout.startswith("ok version="):
                fail(f"norvax-bench version: status {version_run.returncode}, "
                     f"{version_run.stdout!r} {version_run.stderr!r}")
            print(f"norvax-bench version: {version_run.stdout.strip()}")
            cards_run = subprocess.run([BENCH, "--socket", socket_path, "cards"],
                                       capture_output=True, text=True, timeout=10)
            if cards_run.returncode != 0 or not cards_run.stdout.startswith("ok cards=4 "):
                fail(f"norvax-bench cards on the demo rack: {cards_run.stdout!r}")

            send_close_request(disp, window)
            try:
                status = program.wait(timeout=EXIT_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                fail(f"still running {EXIT_TIMEOUT_S} s after the close request")
            if status != 0:
                fail(f"exit status {status} after the close request, expected 0")
            if os.path.exists(socket_path):
                fail("the control socket was left behind")
            print("closed on request: exit status 0")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()


if __name__ == "__main__":
    main()
