#!/usr/bin/env bash
# Installs what building, testing and rendering need, from Debian's packages.
# Nothing is downloaded when everything is already there.
set -euo pipefail

packages=(
  # git: the format check walks the files git tracks.
  git cmake make g++ pkg-config clang-format
  clang libclang-rt-14-dev
  lv2-dev liblilv-dev lilv-utils sordi lv2file
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsmf-dev libcli11-dev sox gnuplot-nox
  # The plug-in window, and its tests and screenshot on a virtual display
  # inside real hosts (jalv under a dummy JACK server; Qt 5 hosts need suil's
  # X11 extras library to embed it).
  libx11-dev libcairo2-dev libxtst-dev fonts-dejavu-core
  xvfb xauth x11-utils xdotool imagemagick jalv jackd2 libqt5x11extras5
  # The CLAP headers (Debian has no CLAP SDK package; DPF's sources carry
  # them), and a CLAP host to open the CLAP build in.
  dpf-source qtractor
  # The Debian package: Debian's build flags, its dependencies read from the
  # binaries (dpkg-shlibdeps, and file, with which CPack finds them), its
  # checks (lintian, and man-db for the manual pages).
  dpkg-dev file lintian man-db
  # The CLAP build's lock-free queue (headers only)
  libboost-dev
  # Real hosts for the VST3 build: Ardour 7 (its VST3 scanner and its
  # headless Lua sessions), and JUCE's modules for a host of our own (the
  # package depends on every library JUCE builds against: X11 and its
  # extensions, FreeType, ALSA, GL); JUCE's windows need a window manager
  # on the virtual display.
  ardour juce-modules-source openbox
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
