#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time, side by side: TESSAVIEW_FUZZ_SECONDS seconds per target (60 unless set; set
# it higher to fuzz longer locally). Arguments name the targets to run (all by
# default); fuzz/<target>.dict, where present, is the target's dictionary.
# Inputs found go to build-fuzz/corpus/<target>, the committed seeds in
# fuzz/corpus stay untouched; a crash leaves its input in build-fuzz/crashes
# and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
seconds=${TESSAVIEW_FUZZ_SECONDS:-60}
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSAVIEW_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
mkdir -p build-fuzz/crashes
# Each target is one process on one core: they run side by side.
pids=()
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s"
  mkdir -p "build-fuzz/corpus/$target"
  options=()
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  build-fuzz/fuzz/"$target" "${options[@]}" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$target-" "build-fuzz/corpus/$target" "fuzz/corpus/$target" \
    2>"build-fuzz/$target.log" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "== $target"
  else
    status=1
    echo "== $target FAILED"
    tail -n 60 "build-fuzz/$target.log"
  fi
  grep -E "^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units" "build-fuzz/$target.log" || true
done
exit $status
