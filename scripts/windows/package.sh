#!/usr/bin/env bash
# Packs the Windows build into dist/orvik-files-windows-x64.zip: the program, every DLL it loads (found by
# following the import tables, the MinGW runtime included), the Qt plugins and QML modules it uses, and a qt.conf
# that points Qt at them inside the folder. Usage: scripts/windows/package.sh <windows build folder>
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$1"
dist="$PROJECT_ROOT/dist"
stage="$dist/orvik-files"
zip_file="$dist/orvik-files-windows-x64.zip"
rm -rf "$stage" && mkdir -p "$stage"

# Qt puts a Windows build's programs in the top build folder, beside the DLLs it makes.
cp "$build/orvik-files.exe" "$stage/"

# Plugins Qt loads by name at run time, which no import table shows.
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll iconengines/qsvgicon.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll imageformats/qsvg.dll
  imageformats/qwebp.dll imageformats/qtiff.dll multimedia/windowsmediaplugin.dll)
for plugin in "${plugins[@]}"; do
  [[ -f "$SYSROOT/plugins/$plugin" ]] || die "missing Qt plugin $plugin"
  mkdir -p "$stage/plugins/$(dirname "$plugin")"
  cp "$SYSROOT/plugins/$plugin" "$stage/plugins/$plugin"
done

# QML modules: the ones the app's QML imports, and whatever their qmldir files import or depend on in turn.
bash "$WINDOWS_SCRIPTS/qml_closure.sh" "$SYSROOT/qml" "$stage/qml" \
  QtQuick QtQuick.Controls QtQuick.Controls.Material QtQuick.Controls.impl QtQuick.Layouts QtQuick.Window

# DLLs: every import of every program and plugin, found in the sysroot or the MinGW runtime; Windows' own DLLs
# are not in either and stay out.
search=("$SYSROOT/bin" "/usr/$MINGW/lib" "$(dirname "$("$CXX_WIN" -print-libgcc-file-name)")")
declare -A seen=()
resolve_imports() {
  local binary="$1" name found dir
  while read -r name; do
    [[ -n "${seen[${name,,}]:-}" ]] && continue
    seen[${name,,}]=1
    found=""
    for dir in "${search[@]}"; do
      found="$(find "$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)"
      [[ -n "$found" ]] && break
    done
    if [[ -n "$found" ]]; then
      cp "$found" "$stage/"
      resolve_imports "$found"
    fi
  done < <("$MINGW-objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
}
while IFS= read -r binary; do resolve_imports "$binary"; done < <(find "$stage" -iname '*.exe' -o -iname '*.dll')

cat >"$stage/qt.conf" <<CONF
[Paths]
Prefix = .
Plugins = plugins
QmlImports = qml
CONF

rm -f "$zip_file"
(cd "$dist" && zip -qr9 "$zip_file" orvik-files)
log "package: $zip_file ($(du -h "$zip_file" | cut -f1)), $(find "$stage" -type f | wc -l) files"
