# libssh 0.10.6 with Debian's security fixes: the SSH transport, login and host key.
stage_unpack() {
  unpack_source libssh_0.10.6.orig.tar.xz "$SRC"
  apply_debian_patches libssh_0.10.6-0+deb12u2.debian.tar.xz "$SRC" \
    0001-Fix-regression-in-IPv6-addresses-in-hostname-parsing.patch \
    0003-CVE-2025-4877-base64-Prevent-integer-overflow-and-po.patch \
    0004-CVE-2025-5318-sftpserver-Fix-possible-buffer-overrun.patch \
    0005-CVE-2025-4878-legacy-Properly-check-return-value-to-.patch \
    0006-CVE-2025-5351-pki_crypto-Avoid-double-free-on-low-me.patch \
    0007-CVE-2025-5987-libcrypto-Correctly-detect-failures-of.patch \
    0008-CVE-2025-5372-libgcrypto-Simplify-error-checking-and.patch \
    CVE-2025-8114.patch CVE-2025-8277-1.patch CVE-2025-8277-2.patch CVE-2025-8277-3.patch CVE-2025-8277-4.patch
}
stage_build() {
  cmake_build_install "$SRC" "$BUILD" -DBUILD_SHARED_LIBS=ON -DWITH_ZLIB=ON -DWITH_GSSAPI=OFF -DWITH_EXAMPLES=OFF \
    -DWITH_SERVER=OFF -DWITH_PCAP=OFF -DWITH_GCRYPT=OFF -DWITH_MBEDTLS=OFF -DUNIT_TESTING=OFF -DCLIENT_TESTING=OFF \
    -DOPENSSL_ROOT_DIR="$SYSROOT"
}
