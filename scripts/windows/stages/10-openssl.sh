# OpenSSL's libcrypto: libssh's cryptography and the AES of PuTTY keys.
# needs: none
stage_unpack() {
  unpack_source openssl_3.0.17.orig.tar.gz "$SRC"
}
stage_build() {
  cd "$BUILD"
  [[ -f Makefile ]] || "$SRC/Configure" mingw64 shared no-tests \
    --prefix="$SYSROOT" --libdir=lib CC="$CC_WIN" AR="$MINGW-ar" RANLIB="$MINGW-ranlib" RC="$MINGW-windres" \
    >"$BUILD/../configure.log"
  make -j "$JOBS" build_libs >"$BUILD/../build.log" 2>&1 || { tail -30 "$BUILD/../build.log"; die "openssl build failed"; }
  make install_dev install_runtime_libs >/dev/null
}
