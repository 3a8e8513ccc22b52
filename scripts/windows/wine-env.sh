# A throwaway Wine prefix for Windows programs of the build: sourced by the test and screenshot scripts.
# Sets WINEPREFIX (made fresh), a Windows temporary folder on the Z: drive (so that files the tests make are
# Linux files too, for the Linux programs they start), and starts a persistent wineserver so that each program
# starts quickly. wine_env_cleanup removes it all.
# Debian puts Wine's programs outside PATH.
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: the prefix would ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX; WINEPREFIX="$(mktemp -d /tmp/orvik-wine-prefix.XXXXXX)"
WINE_TEMP="$(mktemp -d /tmp/orvik-wine-temp.XXXXXX)"
# Open as /tmp is: the test servers run as a user of their own and serve folders the tests make here.
chmod 1777 "$WINE_TEMP"

to_windows_path() { echo "Z:${1//\//\\}"; }

# A variable of every Windows program started from now on. Through the prefix's registry, because Wine leaves the
# Unix environment's QT_* variables out of a Windows program's environment.
wine_env_set() {
  "$WINE" reg add 'HKCU\Environment' /v "$1" /d "$2" /f >/dev/null 2>&1
}

wine_env_start() {
  # Started first and told to stay, so that every program after it finds it running.
  "$WINESERVER" -p
  "$WINE" wineboot -i >/dev/null 2>&1
  wine_env_set TEMP "$(to_windows_path "$WINE_TEMP")"
  wine_env_set TMP "$(to_windows_path "$WINE_TEMP")"
  # Wine's HLSL compiler cannot build Qt's Direct3D shaders; its OpenGL can.
  wine_env_set QSG_RHI_BACKEND opengl
  wine_env_set QT_QPA_FONTDIR "$(to_windows_path /usr/share/fonts/truetype/dejavu)"
}

wine_env_cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$WINE_TEMP"
}
