# libargon2 (PuTTY v3 keys), as a static library with its pkg-config file.
# needs: none
stage_unpack() {
  unpack_source phc-winner-argon2-20171227.tar.gz "$SRC"
}
stage_build() {
  cd "$BUILD"
  local f objects=()
  for f in argon2 core blake2/blake2b thread encoding ref; do
    "$CC_WIN" -O2 -std=c89 -I"$SRC/include" -I"$SRC/src" -c "$SRC/src/$f.c" -o "$(basename "$f").o"
    objects+=("$(basename "$f").o")
  done
  "$MINGW-ar" rcs libargon2.a "${objects[@]}"
  mkdir -p "$SYSROOT/lib/pkgconfig" "$SYSROOT/include"
  cp libargon2.a "$SYSROOT/lib/" && cp "$SRC/include/argon2.h" "$SYSROOT/include/"
  cat >"$SYSROOT/lib/pkgconfig/libargon2.pc" <<PC
prefix=$SYSROOT
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libargon2
Description: Argon2 password hashing
Version: 20171227
Libs: -L\${libdir} -largon2
Cflags: -I\${includedir}
PC
}
