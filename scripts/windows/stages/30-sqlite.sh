# SQLite 3.40.1 with Debian's security fixes, as one DLL made from the amalgamation (generated with the host's tclsh).
# needs: none
stage_unpack() {
  unpack_source sqlite3_3.40.1.orig.tar.xz "$SRC"
  apply_debian_patches sqlite3_3.40.1-2+deb12u2.debian.tar.xz "$SRC" \
    41-fix_a_bug_in_the_NOT_NULL-IS_NULL_optimization.patch 42-CVE-2025-6965.patch \
    0001-Fix-a-buffer-overread-in-the-sessions-extension-that.patch \
    0002-Avoid-a-stack-overflow-that-could-be-caused-by-a-rec.patch \
    0003-Fix-a-technically-undefined-signed-integer-overflow-.patch
}
stage_build() {
  cd "$BUILD"
  [[ -f Makefile ]] || "$SRC/configure" >"$BUILD/../configure.log"
  make sqlite3.c >"$BUILD/../build.log" 2>&1 || { tail -30 "$BUILD/../build.log"; die "sqlite amalgamation failed"; }
  # The viewer opens any database a user has, so the virtual-table modules people use are built in.
  "$CC_WIN" -O2 -shared -o sqlite3.dll -Wl,--out-implib,libsqlite3.dll.a \
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4 \
    -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_GEOPOLY -DSQLITE_ENABLE_DBSTAT_VTAB \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_MATH_FUNCTIONS sqlite3.c
  mkdir -p "$SYSROOT/bin" "$SYSROOT/lib" "$SYSROOT/include"
  cp sqlite3.dll "$SYSROOT/bin/" && cp libsqlite3.dll.a "$SYSROOT/lib/" && cp sqlite3.h sqlite3ext.h "$SYSROOT/include/"
}
