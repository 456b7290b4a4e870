#!/usr/bin/env bash
# Runs window_ends.py against the window program under an X server and a D-Bus session of its own
# (the AT-SPI bus starts on demand in it). Skips (77) where pyatspi or Xvfb is missing, unless
# TARVIK_REQUIRE_ATSPI is set (CI installs them).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || ! command -v xvfb-run >/dev/null || ! command -v dbus-run-session >/dev/null; then
  echo "pyatspi, xvfb-run or dbus-run-session is missing"
  [ -n "${TARVIK_REQUIRE_ATSPI:-}" ] && exit 1
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- /usr/bin/python3 "$here/window_ends.py" "$1"
