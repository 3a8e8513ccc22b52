#!/usr/bin/env bash
# Copies QML modules with every module their qmldir files or QML files import or depend on, transitively.
# Usage: qml_closure.sh <qml folder of the sysroot> <target qml folder> <module URI>...
set -euo pipefail
from="$1" to="$2"; shift 2
declare -A copied=()
queue=("$@")
while ((${#queue[@]})); do
  uri="${queue[0]}"; queue=("${queue[@]:1}")
  [[ -n "${copied[$uri]:-}" ]] && continue
  copied[$uri]=1
  dir="${uri//.//}"
  [[ -f "$from/$dir/qmldir" ]] || { echo "qml_closure: no module $uri in $from" >&2; exit 1; }
  mkdir -p "$to/$dir"
  # The module's own files only: a sub-module in a sub-folder is copied when something imports it.
  find "$from/$dir" -maxdepth 1 -type f ! -name '*.debug' -exec cp {} "$to/$dir/" \;
  for sub in $(find "$from/$dir" -mindepth 1 -maxdepth 1 -type d); do
    [[ -f "$sub/qmldir" ]] || cp -r "$sub" "$to/$dir/"
  done
  # What its qmldir imports or depends on, and what its own QML files import (a style's files import its impl
  # module, which no qmldir names).
  while read -r next; do queue+=("$next"); done < <(
    { awk '$1 == "import" || $1 == "depends" {print $2}' "$from/$dir/qmldir"
      find "$from/$dir" -maxdepth 1 -name '*.qml' -exec awk '$1 == "import" && $2 !~ /^"/ {print $2}' {} +
    } | grep -v '^auto$' | sort -u)
done
echo "qml_closure: ${#copied[@]} modules"
