#!/usr/bin/env bash
# Fresh machine to passing tests: installs what is needed, builds into build/ and runs every test
# in parallel, offscreen. Extra arguments go to CMake (e.g. -DTARVIK_SANITIZE=ON with another
# build folder in TARVIK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build_dir="${TARVIK_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build_dir" --parallel
export QT_QPA_PLATFORM=offscreen
cd "$build_dir"
jobs="$(( $(nproc) < 4 ? 4 : $(nproc) ))"
# The tests measured under a second first, so that a broken build fails within seconds; then the rest.
ctest --output-on-failure --parallel "$jobs" -L quick
ctest --output-on-failure --parallel "$jobs" -LE quick
