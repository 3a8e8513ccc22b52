#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them against a throwaway OpenSSH server on 127.0.0.1, inside a
# throwaway keyring session (the service remembers host keys in the secure store). Needs root: sshd runs as
# root and lets in the test user that tests/support/create-test-user.sh makes, with the random password that
# script gives it and the server hands to the benchmarks.
#
#     bench/run.sh [read] [download] [latency] [listing] [load] [walk] [links] [slow] [servers] [transport] [cache]
#                  [browser] [database] [image] [text]
#                  [audio]
#                  (read, listing, load and walk when none is named)
#
# slow: downloads of 40 and 200 MiB over links of 10, 24 and 100 Mbit/s (20 ms round trip), against sftp and the
# link's own time, one round each (about a quarter of an hour), and one at 2 Mbit/s while the link is probed.
# cache (load and save of a large listing cache file) needs no server and no root; named alone, it runs alone.
# browser (the folder browser in the app's window) runs under Xvfb, so that Qt Quick paints with OpenGL (Mesa's
# llvmpipe) as on a desktop; the offscreen platform would paint in software. The viewers' benchmarks (database:
# a 20 MiB script and a 20 MiB database; image: a picture of nearly 50 MiB; text: a 25 MiB log) run under
# Xvfb too, and so does audio (the audio player: play and seek until the sound goes on, directly and through a
# 10 ms proxy, the frames while the bar is dragged, and the bytes a whole play fetches).
#
# BUILD_DIR overrides the build folder (default: build-bench next to this folder).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build-bench}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi

server_benchmarks=()
for name in "$@"; do
    [ "$name" = cache ] || server_benchmarks+=("$name")
done
if [ ${#server_benchmarks[@]} -lt $# ]; then
    cmake --build "$build_dir" --target cache_bench -j2
    timeout 300 "$build_dir/bench/cache_bench"
    if [ ${#server_benchmarks[@]} -eq 0 ]; then
        exit 0
    fi
fi
set -- "${server_benchmarks[@]}"

if [ "$(id -u)" -ne 0 ]; then
    echo "run as root: the benchmarks start their own sshd" >&2
    exit 1
fi
sh "$source_dir/tests/support/create-test-user.sh"
# servers reads from Dropbear as well, when it is installed.
for name in "$@"; do
    if [ "$name" = servers ] && [ ! -x /usr/sbin/dropbear ]; then
        apt-get install -y dropbear-bin >/dev/null
    fi
done

service_benchmarks=()
window_benchmarks=() # programs that open the app's window: <name>_bench under Xvfb
transport=no
for name in "$@"; do
    case "$name" in
        transport) transport=yes ;;
        browser|database|image|text|audio) window_benchmarks+=("$name") ;;
        read|download|latency|listing|load|walk|links|slow|servers) service_benchmarks+=("$name") ;;
        *) echo "unknown benchmark: $name" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ]; then
    service_benchmarks=(read listing load walk)
fi

targets=()
[ ${#service_benchmarks[@]} -eq 0 ] || targets+=(orvik_bench)
[ "$transport" = no ] || targets+=(ssh_throughput)
for name in "${window_benchmarks[@]}"; do
    targets+=("${name}_bench")
done
cmake --build "$build_dir" --target "${targets[@]}" -j2

# Each program is bounded, so that a hang cannot hold the machine.
if [ ${#service_benchmarks[@]} -gt 0 ]; then
    timeout 2400 "$source_dir/scripts/with-test-session.sh" "$build_dir/bench/orvik_bench" "${service_benchmarks[@]}"
fi
if [ "$transport" = yes ]; then
    timeout 600 "$build_dir/bench/ssh_throughput"
fi
for name in "${window_benchmarks[@]}"; do
    timeout 900 env -u QT_QPA_PLATFORM "$source_dir/scripts/with-test-session.sh" \
        xvfb-run -a -s "-screen 0 1280x1024x24" "$build_dir/bench/${name}_bench"
done
