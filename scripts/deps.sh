#!/usr/bin/env bash
# Installs the Debian packages the launcher needs to build, run and test.
# Sourced by scripts/run and scripts/test; installs only what is missing.
set -euo pipefail

QUARNS_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-httpserver-dev
  qt6-svg-dev qt6-5compat-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  qt6-declarative-dev-tools qt6-translations-l10n
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtqml-workerscript qml6-module-qtcore qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qt-labs-platform
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest qml6-module-qtwebsockets
  libolm-dev python3-olm libsodium-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  xvfb xauth python3 dbus-daemon
  curl openssl xdg-utils
  fonts-noto-color-emoji
)

quarns_missing_packages() {
  local missing=()
  for p in "${QUARNS_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

quarns_install_deps() {
  local missing
  missing=$(quarns_missing_packages)
  [ -z "$missing" ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Missing packages: $missing (run as root or install sudo)" >&2; return 1; }
    sudo="sudo"
  fi
  echo "Installing: $missing"
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}
