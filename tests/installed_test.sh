#!/usr/bin/env bash
# Installs the build into a temporary prefix, starts the installed updater offscreen with a fresh
# data folder, closes it as a session end would, and checks its log and the installed files.
set -euo pipefail
build_dir="$1"
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in bin/tarvik-updater bin/tarvik-updater-cli bin/tarvik-pkg bin/tarvik-gauge-sim \
            share/applications/tarvik-updater.desktop share/icons/hicolor/scalable/apps/tarvik-updater.svg \
            share/tarvik-gauge-sim/Qn7-Sample-Update.zip lib/udev/rules.d/60-tarvik-updater.rules; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
# FTDI adapters go to dialout, away from ModemManager, with a latency timer of 1 ms.
for rule in 'GROUP="dialout"' 'ENV{ID_MM_DEVICE_IGNORE}="1"' 'ATTR{latency_timer}="1"'; do
  grep -qF "$rule" "$prefix/lib/udev/rules.d/60-tarvik-updater.rules" || { echo "udev rule lacks $rule"; exit 1; }
done
"$prefix/bin/tarvik-pkg" list "$prefix/share/tarvik-gauge-sim/Qn7-Sample-Update.zip" >/dev/null

XDG_DATA_HOME="$home" QT_QPA_PLATFORM=offscreen "$prefix/bin/tarvik-updater" &
pid=$!
log="$home/Tarvik/logfile.txt"
for _ in $(seq 100); do
  [ -f "$log" ] && break
  sleep 0.1
done
# A session end during start-up's two-second pause: the program closes once start-up is done.
kill -TERM "$pid"
wait "$pid"
version=$(sed -n 's/^#define TARVIK_VERSION "\(.*\)"$/\1/p' "$build_dir/generated/version/tarvik_version.h")
head -n 1 "$log" | grep -qF "App Start. [Tarvik Qn7 Surface Gauge Updater Ver v$version]"
tail -n 1 "$log" | grep -q "App Closed"
echo "installed program started and closed"
