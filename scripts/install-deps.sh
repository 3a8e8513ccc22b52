#!/usr/bin/env bash
# Installs the Debian packages the build, the app and the tests need. Idempotent and quiet when all is present.
set -euo pipefail

packages=(
  g++ cmake make ninja-build pkg-config
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-image-formats-plugins qt6-translations-l10n
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel qml6-module-qtmultimedia
  libqt6svg6 qcoro-qt6-dev libssh-dev qtkeychain-qt6-dev libsqlite3-dev libssl-dev libargon2-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  xvfb xauth libgl1-mesa-dri imagemagick fonts-dejavu-core
  dbus dbus-x11 gnome-keyring
  openssh-server openssh-client openssh-sftp-server sshpass python3-asyncssh openssl putty-tools
  sox sqlite3
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
