#!/usr/bin/env bash
# Takes the README's picture of the station window: sixteen simulated gauges (or as many as given)
# updated with the sample package at 1280x800 (or the size given), one of them unplugged
# mid-transfer. Saves docs/station.png (or the file given). Uses a temporary data folder.
#   scripts/station-screenshot.sh [OUT.png] [GAUGES] [WIDTHxHEIGHT]
# Where pdftoppm (poppler-utils) is installed, the first page of the shift's PDF report is saved
# beside it too (docs/shift-report.png).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/station.png}"
count="${2:-16}"
size="${3:-1280x800}"
cmake --build build --target tarvik-station-screenshot tarvik-updater-cli tarvik-pkg tarvik-gauge-sim >/dev/null
work=$(mktemp -d)
gauges=()
trap 'for g in "${gauges[@]}"; do kill "$g" 2>/dev/null; done; rm -rf "$work"' EXIT
build/bin/tarvik-pkg sample "$work/Qn7-Update-v3.02.zip" >/dev/null
ports=()
for ((port = 21; port < 21 + count; port++)); do
  ports+=("$port")
  fault=()
  [ "$port" = 23 ] && fault=(--fault block:20:vanish)
  XDG_DATA_HOME="$work" build/bin/tarvik-gauge-sim --port "$port" --on-after 3 "${fault[@]}" </dev/null >/dev/null 2>&1 &
  gauges+=($!)
done
sleep 1
mkdir -p "$(dirname "$out")"
TARVIK_SHOT_REPORT="$work/shift-report" XDG_DATA_HOME="$work" QT_QPA_PLATFORM=offscreen build/bin/tarvik-station-screenshot "$work/Qn7-Update-v3.02.zip" "$out" "$size" "${ports[@]}"
echo "saved $out"
if command -v pdftoppm >/dev/null; then
  pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$work/shift-report.pdf" "$(dirname "$out")/shift-report"
  echo "saved $(dirname "$out")/shift-report.png"
fi
