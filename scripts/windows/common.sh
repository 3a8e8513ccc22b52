# Shared helpers of the Windows build: where things live, the toolchain, unpacking checked sources.
# A stage's recipe lives wholly in its own file under stages/, so that a stage's key can be the hash of that file.

WINDOWS_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PROJECT_ROOT="$(cd "$WINDOWS_SCRIPTS/../.." && pwd)"
SOURCES_DIR="${ORVIK_WINDOWS_SOURCES:-$PROJECT_ROOT/../shared/windows-sources}"
CACHE_DIR="${ORVIK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvik-files-windows}"
SYSROOT="$CACHE_DIR/sysroot"
STAGE_BUILD_DIR="$CACHE_DIR/build"
STAMPS_DIR="$CACHE_DIR/stamps"
TOOLCHAIN_FILE="$WINDOWS_SCRIPTS/toolchain.cmake"
JOBS="${ORVIK_JOBS:-$(nproc)}"

MINGW=x86_64-w64-mingw32
export ORVIK_WINDOWS_SYSROOT="$SYSROOT"
export CC_WIN="$MINGW-gcc-posix" CXX_WIN="$MINGW-g++-posix"

log() { printf '[windows %(%H:%M:%S)T] %s\n' -1 "$*"; }
die() { log "error: $*" >&2; exit 1; }

# Checks a tarball of the sources folder against SHA256SUMS and unpacks it into a fresh folder; prints that folder.
unpack_source() {
  local tarball="$1" into="$2"
  local expected actual
  expected="$(awk -v f="$tarball" '$2 == f || $2 == "*"f {print $1}' "$SOURCES_DIR/SHA256SUMS")"
  [[ -n "$expected" ]] || die "$tarball is not listed in $SOURCES_DIR/SHA256SUMS"
  actual="$(sha256sum "$SOURCES_DIR/$tarball" | cut -d' ' -f1)"
  [[ "$actual" == "$expected" ]] || die "$tarball: SHA-256 $actual, expected $expected"
  rm -rf "$into" && mkdir -p "$into"
  tar xf "$SOURCES_DIR/$tarball" -C "$into" --strip-components=1
}

# Applies the named patches of a Debian packaging tarball (security fixes only; Debian's own build tweaks stay out).
apply_debian_patches() {
  local debian_tarball="$1" tree="$2"; shift 2
  local patches; patches="$(mktemp -d)"
  tar xf "$SOURCES_DIR/$debian_tarball" -C "$patches" debian/patches
  local p
  for p in "$@"; do
    patch -d "$tree" -p1 --forward --quiet < "$patches/debian/patches/$p" || die "patch $p does not apply"
  done
  rm -rf "$patches"
}

# Configures (again, when resuming) and builds a CMake project with Ninja, then installs it into the sysroot.
cmake_build_install() {
  local src="$1" build="$2"; shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
    -DORVIK_WINDOWS_SYSROOT="$SYSROOT" -DCMAKE_INSTALL_PREFIX="$SYSROOT" -DCMAKE_PREFIX_PATH="$SYSROOT" \
    -DCMAKE_BUILD_TYPE=Release "$@" >"$build.configure.log" 2>&1 || { tail -40 "$build.configure.log"; die "configure of $src failed"; }
  cmake --build "$build" -j "$JOBS" || die "build of $src failed"
  cmake --install "$build" >/dev/null || die "install of $src failed"
}
