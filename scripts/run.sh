#!/usr/bin/env bash
# Fresh machine to a running updater: installs what is needed, builds into build/ and starts
# build/bin/tarvik-updater. With no USB-serial adapter attached it starts a demo: a simulated
# gauge on a pseudo-terminal beside the updater, its COM number already filled in, and a sample
# package in build/share. With a gauge attached, or with TARVIK_NO_DEMO=1, the simulator is left out.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel

if [ "${TARVIK_NO_DEMO:-0}" = 1 ] || compgen -G "/dev/ttyUSB*" >/dev/null; then
  exec build/bin/tarvik-updater "$@"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/Tarvik"
mkdir -p "$data"
gauge_log=$(mktemp)
build/bin/tarvik-gauge-sim --demo </dev/null >"$gauge_log" 2>&1 &
gauge=$!
trap 'kill "$gauge" 2>/dev/null || true; rm -f "$gauge_log"' EXIT
for _ in $(seq 50); do
  grep -q "^Simulated gauge on COM" "$gauge_log" && break
  sleep 0.1
done
port=$(sed -n 's/^Simulated gauge on COM\([0-9]*\).*/\1/p' "$gauge_log")
# Offered at start-up like a port that opened before (Find looks only for real adapters), unless
# a port the user opened is remembered: that one is left alone, and the demo's number is told.
[ -e "$data/comportnum.dat" ] || printf "\\x$(printf %02x "$port")\\x00\\x00\\x00" >"$data/comportnum.dat"
cat <<EOT
Demo: a simulated gauge is on COM$port.
  1. Set COM Port to $port if it shows another number, and press Open.
  2. Press Load Update File and choose $(pwd)/build/share/Qn7-Sample-Update.zip
  3. Press Start Update. The simulated gauge switches itself on within a few seconds.
  4. The items turn "Sent" one after another and the light turns green.
EOT
build/bin/tarvik-updater "$@"
