#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build of their own and runs them all at once for a bounded time,
# each on its seeds in fuzz/corpus/<target>/. What a run finds is kept in the build folder as crash-<target>-*;
# turn it into a seed of its target (and, where it shows a real fault, a unit test) once mended.
# Usage: scripts/fuzz.sh [seconds per target, 60 by default]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ORVIK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
targets=(sftp_replies cache_loader cache_integer)

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVIK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# Leak checking stays off here: Qt's own allocations would be reported. A run over the memory
# limit, or an input taking longer than the time-out, counts as a crash.
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/crash-$target-" "$work/$target" "$root/fuzz/corpus/$target" \
    >"$build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/fuzz/$target.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} inputs in ${seconds} s, no crash"
  else
    echo "fuzz $target: FAILED (log: $log)"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
