#!/usr/bin/env bash
# Builds the product and starts the server: the engine host runs the engine on
# the X server named by DISPLAY, or on a private Xvfb when there is none, and
# prints each viewer event as a line. Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(nproc)" --target enginehost testviewer
exec build-release/tools/enginehost/enginehost
