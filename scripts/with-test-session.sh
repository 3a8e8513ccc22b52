#!/usr/bin/env bash
# Runs a command inside a throwaway D-Bus session with an unlocked Secret Service keyring, the way the
# tests need it on a machine with no desktop session (CI). Everything lives in a temporary folder that is
# removed afterwards.
set -euo pipefail

session_dir=$(mktemp -d -t orvik-session.XXXXXX)
trap 'rm -rf "$session_dir"' EXIT
mkdir -p "$session_dir/data" "$session_dir/run" "$session_dir/config"
chmod 700 "$session_dir/run"

export XDG_DATA_HOME="$session_dir/data"
export XDG_RUNTIME_DIR="$session_dir/run"
export XDG_CONFIG_HOME="$session_dir/config"
unset DBUS_SESSION_BUS_ADDRESS

dbus-run-session -- sh -c '
  echo -n throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@"
