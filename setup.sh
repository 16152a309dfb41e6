#!/usr/bin/env bash
# Installs everything the program and its tests need on Debian 12, then configures and builds.
# Safe to run again: apt-get skips what is there, cmake rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake g++ pkg-config
  dpkg-dev file desktop-file-utils
  qt6-base-dev qt6-translations-l10n
  mdbtools-dev mdbtools
  libreoffice-calc libreoffice-dev libreoffice-dev-common
  fonts-liberation2
  libx11-dev
  xvfb openbox x11-utils
  weston xwayland
  gnumeric
  xdotool
  strace
  bindfs
  acl
  imagemagick poppler-utils
  librsvg2-bin libqt6svg6 lintian appstream libglib2.0-bin
  xdg-utils
  python3-xlrd python3-olefile python3-xlwt python3-uno
  fonts-wine
  locales-all
  clang libclang-rt-14-dev llvm
  clang-format
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Arguments go to the configure, e.g. ./setup.sh -DKPI_WERROR=ON (every warning an error).
build=${KPI_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$(nproc)"
