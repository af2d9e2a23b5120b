#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need;
# packages already present are skipped.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
  libturbojpeg0-dev libplist-dev libx264-dev libyuv-dev libx11-dev libxext-dev libxrandr-dev libxdamage-dev
  libxfixes-dev libxtst-dev libxcb-randr0-dev libxss-dev uuid-dev xvfb tigervnc-standalone-server x11-xserver-utils
  libavcodec-dev libavutil-dev libpng-dev qt6-base-dev libqt6svg6 dbus-daemon trayer fonts-symbola
  clang-14 libclang-rt-14-dev dpkg-dev file desktop-file-utils xdotool iproute2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
