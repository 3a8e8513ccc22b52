#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest (the build's emulator). Qt Quick test programs run to their
# end under Wine 8 but then never exit: their last thread waits on Wine's server for ever. So once Qt Test has
# printed its closing line, the program has a few seconds to end on its own; after that it is ended here, and Qt
# Test's own count of failures becomes the status, as the program's own exit would have given it.
set -uo pipefail
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
/usr/lib/wine/wine64 "$@" >"$output" 2>&1 &
program=$!
printed=0 finished_at=""
while kill -0 "$program" 2>/dev/null; do
  lines=$(wc -l <"$output")
  ((lines > printed)) && { sed -n "$((printed + 1)),${lines}p" "$output"; printed=$lines; }
  if [[ -z "$finished_at" ]] && grep -q '^\*\*\*\*\*\*\*\*\* Finished testing of ' "$output"; then
    finished_at=$SECONDS
  fi
  if [[ -n "$finished_at" ]] && ((SECONDS - finished_at >= 5)); then
    kill -KILL "$program" 2>/dev/null; wait "$program" 2>/dev/null
    sed -n "$((printed + 1)),\$p" "$output"
    failed="$(sed -n 's/^Totals: [0-9]* passed, \([0-9]*\) failed.*/\1/p' "$output" | tail -1)"
    echo "wine-test-run: the program did not exit after its last test; ended, with Qt Test's count of failures" >&2
    exit "$(( ${failed:-1} > 127 ? 127 : ${failed:-1} ))"
  fi
  sleep 0.5
done
wait "$program"
status=$?
sed -n "$((printed + 1)),\$p" "$output"
exit "$status"
