#!/usr/bin/python3
# The window program as assistive technology sees it, through a real AT-SPI client (pyatspi):
# with the client reading the window and following its events, as a screen reader does,
#  - a close request (WM_DELETE_WINDOW, the title bar's close) sent once start-up is over and
#    the window has been idle through its once-a-second look ends the program;
#  - with the Help window open (pressed through AT-SPI), SIGTERM ends the program.
# What is asserted is that it ends, not how fast: a program still there after kHangSeconds hangs.
# The client waits for what it sees (the controls no longer dimmed, the Help window there), not
# for fixed times.
# Run under an X server and a D-Bus session of its own (tests/atspi/run.sh). Exit 0 when both hold.
import os, signal, subprocess, sys, tempfile, threading, time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11close

WINDOW = sys.argv[1]
kHangSeconds = 30  # far beyond any end the program takes: reaching it means it would not end


def follow(event):
    # A reader asks about each event's source: its name, role and states.
    try:
        source = event.source
        _ = (source.name, source.getRoleName(), source.getState().getStates())
    except Exception:
        pass


def find(node, name, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.name == name:
            return node
        for child in node:
            found = find(child, name, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None


def app(pid):
    for _ in range(200):
        for candidate in pyatspi.Registry.getDesktop(0):
            try:
                if candidate is not None and candidate.get_process_id() == pid:
                    return candidate
            except Exception:
                pass
        time.sleep(0.05)
    return None


def start():
    env = dict(os.environ, XDG_DATA_HOME=tempfile.mkdtemp(), QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    return subprocess.Popen([WINDOW], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def found_of(window):
    found = app(window.pid)
    if found is None:
        window.kill()
        sys.exit("the window never showed itself to AT-SPI")
    return found


def wait_until(condition, seconds=kHangSeconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(0.05)
    return False


def enabled(node):
    try:
        return node is not None and node.getState().contains(pyatspi.STATE_SENSITIVE)
    except Exception:
        return False


def started(found):
    # Start-up is over once the window's controls are no longer dimmed.
    return wait_until(lambda: enabled(find(found, "Help")))


def ended_within(window, seconds):
    try:
        window.wait(seconds)
        return True
    except subprocess.TimeoutExpired:
        window.kill()
        window.wait()
        return False


for kind in ["object:", "window:", "focus:"]:
    pyatspi.Registry.registerEventListener(follow, kind)
threading.Thread(target=pyatspi.Registry.start, daemon=True).start()
failures = []

# The two windows side by side, each a program of its own.
closed, terminated = start(), start()
closed_found, terminated_found = found_of(closed), found_of(terminated)

if not started(closed_found):
    failures.append("the first window never ended its start-up")
time.sleep(1.5)  # idle: the window's once-a-second look has come round
x11close.close_windows_of(closed.pid)

help_button = find(terminated_found, "Help") if started(terminated_found) else None
if help_button is None:
    failures.append("no Help button in the window's tree")
else:
    windows = terminated_found.childCount
    help_button.queryAction().doAction(0)
    if not wait_until(lambda: terminated_found.childCount > windows):
        failures.append("the Help window never opened")
    os.kill(terminated.pid, signal.SIGTERM)

if not ended_within(closed, kHangSeconds):
    failures.append("a close request after the window was idle did not end it")
if help_button is not None and not ended_within(terminated, kHangSeconds):
    failures.append("SIGTERM with the Help window open did not end the program")
for window in (closed, terminated):
    if window.poll() is None:
        window.kill()

for failure in failures:
    print("FAILED:", failure)
print("window ends: %d of 2 held" % (2 - len(failures)))
os._exit(1 if failures else 0)
