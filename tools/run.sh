#!/usr/bin/env bash
# Builds the product and starts it: with DISPLAY set, the console (its window
# starts and stops the server on that X server); without, the engine host runs
# the server on a private Xvfb and prints each viewer event as a line. Ctrl-C
# stops either.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(nproc)" --target tessaviewConsole enginehost testviewer
if [ -n "${DISPLAY:-}" ]; then
  exec build-release/tessaviewConsole/tessaviewConsole
fi
exec build-release/tools/enginehost/enginehost
