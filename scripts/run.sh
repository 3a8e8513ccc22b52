#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the app, together with a demo SFTP server
# on 127.0.0.1 holding a small sample tree. Type the host, port, user and password it prints into the
# settings form. The demo server stops when the app exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvik-files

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
echo "Demo SFTP server (enter these in the settings form):"
grep -E '^(host|port|user|password):' "$demo_log" | sed 's/^/  /'

app=("$build/app/orvik-files")
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting the app in a virtual X server (xvfb-run)." >&2
  app=(xvfb-run -a -s "-screen 0 1280x1024x24" "${app[@]}")
fi
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  # No desktop session: settings then live in a throwaway keyring for this run only.
  echo "No D-Bus session found: using a throwaway keyring for this run." >&2
  app=("$root/scripts/with-test-session.sh" "${app[@]}")
fi
"${app[@]}"
