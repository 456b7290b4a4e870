#!/usr/bin/env bash
# Starts the updater in a virtual X display, loads the sample package, updates a simulated gauge
# with it and saves the window as docs/panel.png (or the path given). Uses a temporary data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/panel.png}"
cmake --build build --target tarvik-screenshot tarvik-pkg tarvik-gauge-sim >/dev/null
work=$(mktemp -d)
XDG_DATA_HOME="$work" build/bin/tarvik-gauge-sim --demo --port 12 </dev/null >/dev/null 2>&1 &
gauge=$!
trap 'kill "$gauge" 2>/dev/null; rm -rf "$work"' EXIT
build/bin/tarvik-pkg sample "$work/Qn7-Update-v3.02.zip" >/dev/null
mkdir -p "$(dirname "$out")"
XDG_DATA_HOME="$work" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  build/bin/tarvik-screenshot "$work/Qn7-Update-v3.02.zip" "$out" 12
echo "saved $out"
