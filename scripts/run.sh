#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the app, together with a demo SFTP server
# on 127.0.0.1 holding a small sample tree. Without a desktop session the app runs in a throwaway keyring that
# already holds the demo server's settings, so it opens straight on the demo tree; with the user's own keyring
# nothing stored is touched: type the host, port, user and password it prints into the settings form. The
# demo server stops when the app exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvik-files orvik-store-settings

demo_log=$(mktemp -t orvik-demo.XXXXXX)
# The demo server runs until its input ends; a sleeping writer keeps its input open while the app runs.
sleep infinity | bash "$root/tests/support/demo_server.sh" >"$demo_log" 2>&1 &
demo_pid=$!
stop_demo() {
  kill -TERM "$demo_pid" 2>/dev/null || true
  pkill -TERM -P $$ sleep 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  rm -f "$demo_log"
}
trap stop_demo EXIT

until grep -q '^password:' "$demo_log"; do
  kill -0 "$demo_pid" 2>/dev/null || { cat "$demo_log" >&2; echo "The demo server did not start." >&2; exit 1; }
  sleep 0.2
done
demo_value() { grep -m1 "^$1:" "$demo_log" | sed "s/^$1: *//"; }

app=("$build/app/orvik-files")
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting the app in a virtual X server (xvfb-run)." >&2
  app=(xvfb-run -a -s "-screen 0 1280x1024x24" "${app[@]}")
fi
if [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  echo "Demo SFTP server (enter these in the settings form):"
  grep -E '^(host|port|user|password):' "$demo_log" | sed 's/^/  /'
  "${app[@]}"
  exit
fi

# No desktop session: settings live in a throwaway keyring for this run only, seeded with the demo server.
echo "No D-Bus session found: using a throwaway keyring that holds the demo server's settings." >&2
settings=$(printf '%s\n' "$(demo_value host)" "$(demo_value port)" "$(demo_value user)" "$(demo_value password)" "")
printf '%s\n' "$settings" | "$root/scripts/with-test-session.sh" sh -c '
  "$1" || exit 1
  shift
  exec "$@" </dev/null' sh "$build/tools/orvik-store-settings" "${app[@]}"
