#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each (or those named after SECONDS) for SECONDS (default 600), side by side.
# Corpora grow in build-fuzz/corpus/NAME; a crashing input is written to build-fuzz/findings/NAME.
# Nothing is written into the checkout: to keep a finding as a regression that the test suite
# replays, copy it into fuzz/regressions/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(hex gain vpath language package frames bootloader archive blockframe)
fi
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTARVIK_FUZZ=ON -DTARVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel >/dev/null

seeds="$build/seeds"
rm -rf "$seeds"
"$build/bin/fuzz-seeds" "$seeds"

pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp -n "$seeds/$target/"* "$corpus/" 2>/dev/null || true
  [ -d "fuzz/regressions/$target" ] && cp -n "fuzz/regressions/$target/"* "$corpus/" 2>/dev/null || true
  (cd "$build" && exec "bin/fuzz-$target" "corpus/$target" -max_total_time="$seconds" -max_len=1048576 -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="findings/$target/" -print_final_stats=1 >"fuzz-$target.log" 2>&1) &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  echo "== $target"
  grep -E 'stat::number_of_executed_units|stat::new_units_added|ERROR|SUMMARY' "$build/fuzz-$target.log" || true
  ls "$build/findings/$target"
done
exit $status
