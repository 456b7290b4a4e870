#!/usr/bin/env bash
# Starts the updater in a virtual X display and takes pictures of its window along an update of a
# simulated gauge with the sample package (at rest, loaded, the switch-on prompt, mid-transfer, the
# result), and of a run whose gauge is unplugged mid-transfer; at scale 1 and at scale 2. The
# pictures go to docs/window/ (or the folder given), docs/panel.png is the passed run's result.
# Uses a temporary data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/window}"
cmake --build build --target tarvik-screenshot tarvik-pkg tarvik-gauge-sim >/dev/null
work=$(mktemp -d)
gauge=""
trap '[ -n "$gauge" ] && kill "$gauge" 2>/dev/null; rm -rf "$work"' EXIT
build/bin/tarvik-pkg sample "$work/Qn7-Update-v3.02.zip" >/dev/null

# One run of the window against a simulated gauge: COM, prefix, scale, the gauge's options.
shoot() {
  local port=$1 prefix=$2 scale=$3 folder=$4
  shift 4
  XDG_DATA_HOME="$work" build/bin/tarvik-gauge-sim --port "$port" "$@" </dev/null >/dev/null 2>&1 &
  gauge=$!
  mkdir -p "$folder"
  XDG_DATA_HOME="$work" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" xvfb-run -a -s "-screen 0 2048x1600x24" \
    build/bin/tarvik-screenshot "$work/Qn7-Update-v3.02.zip" "$folder" "$port" "$prefix" || true
  kill "$gauge" 2>/dev/null || true
  wait "$gauge" 2>/dev/null || true
  gauge=""
}

for scale in 1 2; do
  folder="$out"
  [ "$scale" = 1 ] || folder="$out/scale-$scale"
  shoot 12 "" "$scale" "$folder" --demo
  shoot 13 "unplugged-" "$scale" "$folder" --on-after 4 --fault block:5:vanish
  rm -f "$folder"/unplugged-{start,loaded,switch-on,transfer}.png
done
cp "$out/result.png" docs/panel.png
echo "saved $out and docs/panel.png"
