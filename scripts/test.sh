#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test inside a throwaway D-Bus session and keyring. Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ORVIK_TEST_BUILD_DIR:-$root/build-test}"

bash "$root/scripts/install-deps.sh"
# The OpenSSH test server's system user: no shell, refused by the system sshd, a fresh random password each run.
if [[ -f "$root/tests/support/create-test-user.sh" && $(id -u) -eq 0 ]]; then
  bash "$root/tests/support/create-test-user.sh"
fi

# ccache, where the machine has it, makes rebuilds of other checkouts of the same tree cheap.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVIK_SANITIZE=ON -DORVIK_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# Each test turns leak checking on through its own CTest environment (orvik_check_leaks, with the third-party leaks
# of tests/leak_suppressions.txt suppressed); these options hold for anything else the tests start.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The audio player's HTTP requests must never go through a proxy, and tests reach only 127.0.0.1.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

# A bounded run of every fuzz target (one minute, all at once), in a clang build of its own.
bash "$root/scripts/fuzz.sh" 60

exec "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)" "$@"
