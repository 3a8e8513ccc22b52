#!/usr/bin/env bash
# The Windows x64 build, made on this Debian machine: installs what is missing, builds the dependency sysroot once
# (cached outside the checkout, about 2.5 hours of two cores the first time; resumed if interrupted), then the app
# and its tests with MinGW-w64, then the zip a Windows user unpacks and runs.
# Usage: scripts/windows/build.sh [--no-tests]
# Environment: ORVIK_WINDOWS_CACHE (the sysroot's cache folder), ORVIK_WINDOWS_SOURCES (the checked source tarballs),
# ORVIK_WINDOWS_BUILD (the app's build folder, build-windows by default), ORVIK_JOBS.
set -euo pipefail
source "$(dirname "$0")/common.sh"

tests=ON
[[ "${1:-}" == "--no-tests" ]] && tests=OFF
build="${ORVIK_WINDOWS_BUILD:-$PROJECT_ROOT/build-windows}"

timed() {
  local what="$1" started=$SECONDS; shift
  "$@"
  log "$what took $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
}

bash "$WINDOWS_SCRIPTS/install-packages.sh"
timed "the sysroot" bash "$WINDOWS_SCRIPTS/sysroot.sh"

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S "$PROJECT_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
  -DORVIK_WINDOWS_SYSROOT="$SYSROOT" -DCMAKE_PREFIX_PATH="$SYSROOT" -DCMAKE_BUILD_TYPE=Release \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DORVIK_BUILD_TESTS="$tests" -DORVIK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
timed "the app" cmake --build "$build" -j "$JOBS"
timed "the package" bash "$WINDOWS_SCRIPTS/package.sh" "$build"
