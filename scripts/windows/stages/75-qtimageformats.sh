# Qt's image plugins beyond the built-in ones (webp, tiff), with their bundled codecs.
# needs: 50-qtbase
stage_unpack() {
  unpack_source qt6-imageformats_6.4.2.orig.tar.xz "$SRC"
}
stage_build() {
  cmake_build_install "$SRC" "$BUILD" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF
}
