#!/usr/bin/env bash
# Takes the README's picture of the station window: four simulated gauges updated with the sample
# package, one of them unplugged mid-transfer. Saves docs/station.png (or the file given). Uses a
# temporary data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/station.png}"
cmake --build build --target tarvik-station-screenshot tarvik-updater-cli tarvik-pkg tarvik-gauge-sim >/dev/null
work=$(mktemp -d)
gauges=()
trap 'for g in "${gauges[@]}"; do kill "$g" 2>/dev/null; done; rm -rf "$work"' EXIT
build/bin/tarvik-pkg sample "$work/Qn7-Update-v3.02.zip" >/dev/null
for port in 21 22 23 24; do
  fault=()
  [ "$port" = 23 ] && fault=(--fault block:20:vanish)
  XDG_DATA_HOME="$work" build/bin/tarvik-gauge-sim --port "$port" --on-after 3 "${fault[@]}" </dev/null >/dev/null 2>&1 &
  gauges+=($!)
done
sleep 1
mkdir -p "$(dirname "$out")"
XDG_DATA_HOME="$work" QT_QPA_PLATFORM=offscreen build/bin/tarvik-station-screenshot "$work/Qn7-Update-v3.02.zip" "$out" 21 22 23 24
echo "saved $out"
