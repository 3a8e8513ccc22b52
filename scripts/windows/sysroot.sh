#!/usr/bin/env bash
# Builds the Windows x64 dependency sysroot once, stage by stage, into a cache folder outside the checkout.
# Each stage is keyed by the hash of its recipe, the toolchain file and the key of the stage before it: an unchanged
# stage is skipped, a changed one is built again with every stage after it, and an interrupted one is continued
# (its unpacked sources and its Ninja build folder are kept until it finishes).
set -euo pipefail
source "$(dirname "$0")/common.sh"

mkdir -p "$SYSROOT" "$STAGE_BUILD_DIR" "$STAMPS_DIR"

run_stage() {
  local recipe="$1" previous_key="$2"
  local name; name="$(basename "$recipe" .sh)"
  local key; key="$(cat "$recipe" "$TOOLCHAIN_FILE" <(echo "$previous_key") | sha256sum | cut -c1-16)"
  STAGE_KEY="$key"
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

key=""
for recipe in "$WINDOWS_SCRIPTS"/stages/*.sh; do
  run_stage "$recipe" "$key"
  key="$STAGE_KEY"
done
echo "$key" >"$CACHE_DIR/sysroot.key"
log "sysroot ready: $SYSROOT"
