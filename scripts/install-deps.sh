#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need:
# xfonts-base holds "fixed", xfonts-75dpi and xfonts-100dpi the Times faces
# of the bridge's text displays; clang and its runtime (libFuzzer) build the
# fuzz targets.
set -euo pipefail
pkgs=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev
      libmotif-dev libxt-dev libx11-dev xvfb xdotool x11-apps imagemagick
      xfonts-base xfonts-75dpi xfonts-100dpi clang libclang-rt-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
