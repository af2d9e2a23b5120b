#!/usr/bin/env bash
# Builds the product and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(nproc)"
echo "Built libplatformbridge and the engine library in build-release/."
echo "The engine host that serves viewers is not part of this build yet; nothing further is started."
