# Qt Multimedia with its Windows backend (Media Foundation): the audio player.
# needs: 50-qtbase 60-qtdeclarative
stage_unpack() {
  unpack_source qt6-multimedia_6.4.2.orig.tar.xz "$SRC"
  # MinGW's Windows headers are all lower case; some includes spell them as on Windows' case-blind disks.
  local include_dir=/usr/$MINGW/include file header lower
  while IFS= read -r file; do
    for header in $(grep -ohE '#include [<"][A-Za-z0-9_]+\.h[>"]' "$file" | sed -E 's/#include [<"](.*)[>"]/\1/' | sort -u); do
      lower="${header,,}"
      if [[ "$header" != "$lower" && ! -e "$include_dir/$header" && -e "$include_dir/$lower" ]]; then
        sed -i -E "s|#include [<\"]$header[>\"]|#include <$lower>|" "$file"
      fi
    done
  done < <(grep -rlE '#include [<"][A-Za-z0-9_]+\.h[>"]' "$SRC/src" --include='*.cpp' --include='*.h')
  # One include spells Qt's own header with capitals, which only a case-blind disk finds.
  sed -i 's|^#include "QUrl.h"$|#include <QtCore/qurl.h>|' "$SRC/src/plugins/multimedia/windows/player/mfplayercontrol_p.h"
  # The shaders are baked by the build machine's qsb: look for the host's shader tools, as qtdeclarative does, not
  # for a Windows ShaderTools module that is not built here.
  sed -i 's|^find_package(Qt6 COMPONENTS ShaderTools)$|find_package(Qt6ShaderToolsTools ${PROJECT_VERSION} REQUIRED CONFIG PATHS "${QT_HOST_PATH_CMAKE_DIR}" NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)|' \
    "$SRC/src/multimedia/CMakeLists.txt"
  grep -q '^find_package(Qt6ShaderToolsTools' "$SRC/src/multimedia/CMakeLists.txt" || die "the shader tools lookup was not replaced"
  # Spatial audio (and its resonance-audio library) is not used and does not build here.
  sed -i 's|^add_subdirectory(resonance-audio)|# &|' "$SRC/src/CMakeLists.txt"
}
stage_build() {
  # FindWMF asks for capitalised library names; MinGW ships them in lower case.
  local lib wmf=()
  for lib in mf mfuuid mfplat mfcore propsys; do
    wmf+=("-DWMF_${lib^^}_LIBRARY=/usr/$MINGW/lib/lib$lib.a")
  done
  cmake_build_install "$SRC" "$BUILD" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_spatialaudio=OFF -DFEATURE_ffmpeg=OFF \
    -DFEATURE_gstreamer=OFF "${wmf[@]}"
}
