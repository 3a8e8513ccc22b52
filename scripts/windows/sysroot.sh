#!/usr/bin/env bash
# Builds the Windows x64 dependency sysroot once, stage by stage, into a cache folder outside the checkout.
# Each stage is keyed by the hash of its recipe, the toolchain file and the keys of the stages its "# needs:" line
# names: an unchanged stage is skipped, a changed one is built again with every stage that needs it (and no other),
# and an interrupted one is continued (its unpacked sources and its Ninja build folder are kept until it finishes).
set -euo pipefail
source "$(dirname "$0")/common.sh"

mkdir -p "$SYSROOT" "$STAGE_BUILD_DIR" "$STAMPS_DIR"

declare -A stage_keys=()

# The key of a stage: its recipe, the toolchain and the keys of the stages it needs (which come before it).
stage_key() {
  local recipe="$1" needed needs=()
  read -r -a needs <<<"$(sed -n 's/^# needs: *//p' "$recipe" | head -1)"
  [[ ${#needs[@]} -gt 0 ]] || die "$recipe has no \"# needs:\" line"
  local inputs=""
  for needed in "${needs[@]}"; do
    [[ "$needed" == none ]] && continue
    [[ -n "${stage_keys[$needed]:-}" ]] || die "$recipe needs $needed, which is not an earlier stage"
    inputs+="$needed=${stage_keys[$needed]}"$'\n'
  done
  cat "$recipe" "$TOOLCHAIN_FILE" <(printf '%s' "$inputs") | sha256sum | cut -c1-16
}

run_stage() {
  local recipe="$1"
  local name; name="$(basename "$recipe" .sh)"
  local key; key="$(stage_key "$recipe")"
  stage_keys[$name]="$key"
  if [[ "$(cat "$STAMPS_DIR/$name" 2>/dev/null)" == "$key" ]]; then
    log "$name: up to date"
    return
  fi
  local dir="$STAGE_BUILD_DIR/$name"
  SRC="$dir/src" BUILD="$dir/build"
  unset -f stage_unpack stage_build
  source "$recipe"
  local started=$SECONDS
  if [[ "$(cat "$dir/unpacked" 2>/dev/null)" != "$key" ]]; then
    log "$name: unpacking"
    rm -rf "$dir" && mkdir -p "$dir"
    stage_unpack
    echo "$key" >"$dir/unpacked"
  else
    log "$name: continuing the interrupted build"
  fi
  mkdir -p "$BUILD"
  log "$name: building"
  stage_build
  echo "$key" >"$STAMPS_DIR/$name"
  log "$name: done in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
}

for recipe in "$WINDOWS_SCRIPTS"/stages/*.sh; do
  run_stage "$recipe"
done
for name in "${!stage_keys[@]}"; do echo "$name ${stage_keys[$name]}"; done | sort | sha256sum | cut -c1-16 \
  >"$CACHE_DIR/sysroot.key"
log "sysroot ready: $SYSROOT"
