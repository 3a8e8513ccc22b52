#!/usr/bin/env bash
# Renders every screen of the app into PNG files under screenshots/ (or the folder given), in a real
# X server (Xvfb) and a throwaway keyring session. Names after the folder choose shots: text-viewer ...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ORVIK_TEST_BUILD_DIR:-$root/build-test}"
out="${1:-$root/screenshots}"
shift || true

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVIK_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvik_screenshots

unset QT_QPA_PLATFORM
export ASAN_OPTIONS="detect_leaks=0"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$root/scripts/with-test-session.sh" "$build/tests/app/orvik_screenshots" "$out" "$@"
