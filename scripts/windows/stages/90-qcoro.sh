# QCoro 0.8: coroutines over Qt (Core, Network and QML; the app uses no QCoro Quick).
# needs: 50-qtbase 60-qtdeclarative
stage_unpack() {
  unpack_source qcoro-0.8.0.tar.gz "$SRC"
}
stage_build() {
  cmake_build_install "$SRC" "$BUILD" -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=ON -DQCORO_BUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QML=ON \
    -DQCORO_WITH_QTQUICK=OFF -DQT_HOST_PATH=/usr
}
