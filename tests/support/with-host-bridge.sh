#!/bin/sh
# Runs a command (typically ctest over a Windows build under Wine) with host_bridge.py serving it: the tests'
# Linux programs (servers, OpenSSH's tools, key tools) start through the bridge, named by ORVIK_HOST_BRIDGE and
# opened with the fresh secret of ORVIK_HOST_BRIDGE_TOKEN. The bridge, and whatever it still runs, stops with
# the command; the command's exit status is this script's.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 command [argument...]" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d -t orvik-bridge.XXXXXX)
bridge_pid=
stop_bridge() {
    if [ -n "$bridge_pid" ]; then
        kill "$bridge_pid" 2>/dev/null || true
        wait "$bridge_pid" 2>/dev/null || true
        bridge_pid=
    fi
    rm -rf "$work"
}
trap stop_bridge EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ORVIK_HOST_BRIDGE_TOKEN=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export ORVIK_HOST_BRIDGE_TOKEN
: >"$work/port"
# Debian's interpreter, as for the test servers the bridge starts.
/usr/bin/python3 "$here/host_bridge.py" >"$work/port" &
bridge_pid=$!

# The port line counts once it is whole: a line end after it.
tries=0
while [ "$(wc -l <"$work/port")" -eq 0 ]; do
    if ! kill -0 "$bridge_pid" 2>/dev/null; then
        echo "$0: the host bridge did not start" >&2
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
        echo "$0: the host bridge gave no port" >&2
        exit 1
    fi
    sleep 0.1
done
port=$(sed -n '1s/^PORT \([0-9][0-9]*\)$/\1/p' "$work/port")
if [ -z "$port" ]; then
    echo "$0: the host bridge said: $(head -n1 "$work/port")" >&2
    exit 1
fi
export ORVIK_HOST_BRIDGE="127.0.0.1:$port"

status=0
"$@" || status=$?
exit "$status"
