#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, against the same real servers as on Linux: a Windows program cannot
# start Linux programs, so the tests start them through a bridge on 127.0.0.1 (tests/support/host_bridge.py).
# Usage: scripts/windows/test.sh [extra ctest arguments]   (after scripts/windows/build.sh)
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$WINDOWS_SCRIPTS/wine-env.sh"
trap wine_env_cleanup EXIT

build="${ORVIK_WINDOWS_BUILD:-$PROJECT_ROOT/build-windows}"
[[ -f "$build/CTestTestfile.cmake" ]] || die "no Windows build with tests in $build: run scripts/windows/build.sh"

wine_env_start
runtime_dir="$(dirname "$("$CXX_WIN" -print-libgcc-file-name)")"
export WINEPATH="$(to_windows_path "$SYSROOT/bin");$(to_windows_path "/usr/$MINGW/lib");$(to_windows_path "$runtime_dir")"
wine_env_set QT_PLUGIN_PATH "$(to_windows_path "$SYSROOT/plugins")"
wine_env_set QML_IMPORT_PATH "$(to_windows_path "$SYSROOT/qml")"
wine_env_set QT_QPA_PLATFORM offscreen
# Qt Test writes to the debugger's channel, not to its standard output, when the program has no console of its own.
wine_env_set QT_FORCE_STDERR_LOGGING 1
# Qt Test's watchdog ends a test function after 5 minutes. It only starts a new count when it wakes between the end of
# one row and the start of the next; under Wine it can sleep through that, and its count runs on over a whole data
# table (a row 46 s old was ended with the table at 5 min 40 s). Wine's slow rows are bounded by ctest's limit below.
wine_env_set QTEST_FUNCTION_TIMEOUT 600000
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

if [[ -f "$PROJECT_ROOT/tests/support/create-test-user.sh" && $(id -u) -eq 0 ]]; then
  bash "$PROJECT_ROOT/tests/support/create-test-user.sh"
fi

bash "$PROJECT_ROOT/scripts/install-deps.sh"
bash "$PROJECT_ROOT/tests/support/with-host-bridge.sh" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$JOBS" --output-junit "$build/wine-tests.xml" "$@"
