# Qt 6.4.2 qtbase with Debian's security fixes, built against the build machine's Qt 6.4.2 host tools.
# needs: none
stage_unpack() {
  unpack_source qt6-base_6.4.2+dfsg.orig.tar.xz "$SRC"
  apply_debian_patches qt6-base_6.4.2+dfsg-10.debian.tar.xz "$SRC" \
    cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff cve-2023-24607.patch
}
stage_build() {
  # tabletevent off: the source package has no wintab headers. No TLS, SQL, XML or printing: the app uses none.
  cmake_build_install "$SRC" "$BUILD" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_pkg_config=OFF
}
