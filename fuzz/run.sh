#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each (or those named after SECONDS) for SECONDS
# (default 600) in parallel, under
# AddressSanitizer and UndefinedBehaviorSanitizer. Corpora live in fuzz/corpus-NAME (not kept);
# crashing inputs are written to fuzz/regressions/NAME, which the tests replay.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("${@:-hex gain vpath language package}")
read -r -a targets <<<"${targets[*]}"
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTARVIK_FUZZ=ON -DTARVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel >/dev/null

# Seeds: a sample package and the payloads inside it.
seeds=$(mktemp -d)
"$build/bin/tarvik-pkg" sample "$seeds/Sample.zip" >/dev/null
(cd "$seeds" && unzip -q Sample.zip)
"$build/bin/fuzz-seeds" "$seeds"

pids=()
for target in "${targets[@]}"; do
  corpus="fuzz/corpus-$target"
  mkdir -p "$corpus" "fuzz/regressions/$target"
  cp -n "$seeds/$target"* "$corpus/" 2>/dev/null || true
  "$build/bin/fuzz-$target" "$corpus" -max_total_time="$seconds" -max_len=1048576 -timeout=10 \
    -artifact_prefix="fuzz/regressions/$target/" -print_final_stats=1 >"$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  echo "== $target"; grep -E 'stat::number_of_executed_units|stat::new_units_added|ERROR|SUMMARY' "$build/fuzz-$target.log" || true
done
rm -rf "$seeds"
exit $status
