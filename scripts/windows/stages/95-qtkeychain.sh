# QtKeychain 0.13.2: the secure store (Windows Credential Manager).
# needs: 50-qtbase
stage_unpack() {
  unpack_source qtkeychain-0.13.2.tar.gz "$SRC"
}
stage_build() {
  cmake_build_install "$SRC" "$BUILD" -DBUILD_WITH_QT6=ON -DBUILD_SHARED_LIBS=ON -DBUILD_TRANSLATIONS=OFF \
    -DBUILD_TEST_APPLICATION=OFF -DQT_HOST_PATH=/usr
}
