# Qt Svg: the app's icons.
# needs: 50-qtbase
stage_unpack() {
  unpack_source qtsvg-everywhere-src-6.4.2.tar.gz "$SRC"
}
stage_build() {
  cmake_build_install "$SRC" "$BUILD" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
}
