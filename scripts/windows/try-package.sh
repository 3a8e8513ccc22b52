#!/usr/bin/env bash
# Tries the zip as a Windows user would: unpacked into a clean Wine prefix, with no WINEPATH (so every DLL must come
# from the zip), started in a virtual X server. Takes two screenshots: the settings form on a first start, and the
# demo server's listing once its settings are stored (the build's orvik-store-settings.exe stores them in that
# prefix's Credential Manager, as the form would). Usage: scripts/windows/try-package.sh [output folder]
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$WINDOWS_SCRIPTS/wine-env.sh"

out="${1:-$PROJECT_ROOT/screenshots/windows}"
build="${ORVIK_WINDOWS_BUILD:-$PROJECT_ROOT/build-windows}"
zip_file="$PROJECT_ROOT/dist/orvik-files-windows-x64.zip"
[[ -f "$zip_file" ]] || die "no package: run scripts/windows/build.sh first"
mkdir -p "$out"

display=":$((90 + RANDOM % 9))"
demo_log="$(mktemp)"
cleanup() {
  # Every step, whatever the one before it did: a kill of a program already gone fails.
  set +e
  [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null
  [[ -n "${demo_pid:-}" ]] && kill "$demo_pid" 2>/dev/null && pkill -P $$ sleep 2>/dev/null
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null
  wine_env_cleanup
  rm -f "$demo_log"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
wine_env_start
install_dir="$WINEPREFIX/drive_c/orvik-files"
unzip -q "$zip_file" -d "$WINEPREFIX/drive_c"

# Starts the app and takes a screenshot once it has had time to show its first screen; prints the seconds it took
# until its window was there.
shot() {
  local name="$1" wait_seconds="$2" started=$SECONDS
  (cd "$install_dir" && exec "$WINE" orvik-files.exe >"$out/$name.log" 2>&1) &
  app_pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q '"Orvik Files"'; do
    kill -0 "$app_pid" 2>/dev/null || { tail -20 "$out/$name.log" >&2; die "the app ended before it showed a window"; }
    ((SECONDS - started < 120)) || die "no window after two minutes"
    sleep 0.2
  done
  log "$name: window after $((SECONDS - started)) s"
  sleep "$wait_seconds"
  import -window root "$out/$name.png"
  kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null || true
}

shot settings-form 5

sleep infinity | bash "$PROJECT_ROOT/tests/support/demo_server.sh" >"$demo_log" 2>&1 &
demo_pid=$!
until grep -q '^password:' "$demo_log"; do
  kill -0 "$demo_pid" 2>/dev/null || { cat "$demo_log" >&2; die "the demo server did not start"; }
  sleep 0.2
done
demo_value() { grep -m1 "^$1:" "$demo_log" | sed "s/^$1: *//"; }
runtime_dir="$(dirname "$("$CXX_WIN" -print-libgcc-file-name)")"
printf '%s\n' "$(demo_value host)" "$(demo_value port)" "$(demo_value user)" "$(demo_value password)" "" |
  WINEPATH="$(to_windows_path "$SYSROOT/bin");$(to_windows_path "/usr/$MINGW/lib");$(to_windows_path "$runtime_dir")" \
  "$WINE" "$build/orvik-store-settings.exe"

shot demo-listing 10
log "screenshots in $out"
