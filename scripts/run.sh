#!/usr/bin/env bash
# Fresh machine to a running updater: installs what is needed, builds into build/ and starts
# build/bin/tarvik-updater.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel
exec build/bin/tarvik-updater "$@"
