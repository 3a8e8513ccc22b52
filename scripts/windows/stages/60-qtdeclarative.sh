# Qt Quick, QML and Quick Controls, trimmed to what the app loads: the Basic and Material styles, no particles, no
# profiler, no XML list model. (The QML developer tools stay: qmllint's Quick plugin is built with them or fails.)
# needs: 50-qtbase
stage_unpack() {
  unpack_source qtdeclarative-everywhere-src-6.4.2.tar.gz "$SRC"
}
stage_build() {
  local style styles_off=()
  for style in fusion imagine universal windows macos ios; do styles_off+=("-DFEATURE_quickcontrols2_$style=OFF"); done
  cmake_build_install "$SRC" "$BUILD" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_qml_debug=OFF -DFEATURE_quick_particles=OFF \
    -DFEATURE_qml_profiler=OFF -DFEATURE_qml_xmllistmodel=OFF -DFEATURE_quick_designer=OFF \
    "${styles_off[@]}"
}
