# libssh 0.10.6 with Debian's security fixes: the SSH transport, login and host key. Its server half stays in:
# the client's keep-alive (ssh_send_keepalive) is built with it.
# needs: 10-openssl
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
  # The agent client is built on Windows too, but its login call is declared for other systems only, so the DLL
  # would not export it; the app hands libssh a socket to the user's agent and needs that call.
  perl -0pi -e 's/#ifndef _WIN32\n(LIBSSH_API int ssh_userauth_agent\(ssh_session session,\n\s+const char \*username\);\n)#endif\n/$1/' \
    "$SRC/include/libssh/libssh.h"
  grep -B1 'LIBSSH_API int ssh_userauth_agent(' "$SRC/include/libssh/libssh.h" | grep -qv '_WIN32' \
    || die "ssh_userauth_agent is still declared for other systems only"
}
stage_build() {
  cmake_build_install "$SRC" "$BUILD" -DBUILD_SHARED_LIBS=ON -DWITH_ZLIB=ON -DWITH_GSSAPI=OFF -DWITH_EXAMPLES=OFF \
    -DWITH_SERVER=ON -DWITH_PCAP=OFF -DWITH_GCRYPT=OFF -DWITH_MBEDTLS=OFF -DUNIT_TESTING=OFF -DCLIENT_TESTING=OFF \
    -DOPENSSL_ROOT_DIR="$SYSROOT"
}
