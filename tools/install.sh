#!/usr/bin/env bash
# Installs Tessavane for the current user from an install tree that
# `cmake --install` wrote (default build/install, the demo's): the LV2 bundle
# into ~/.lv2, the folder every LV2 host searches first, the CLAP plug-in,
# when one was built, into ~/.clap, where CLAP hosts look, and the VST3
# bundle, when one was built, into ~/.vst3, where VST3 hosts look. None
# needs root nor LV2_PATH. An earlier install is replaced.
#   usage: tools/install.sh [INSTALL_TREE]
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/install}
bundle=$tree/lib/lv2/tessavane.lv2
clap=$tree/lib/clap/tessavane.clap
vst3=$tree/lib/vst3/tessavane.vst3
if [ ! -f "$bundle/manifest.ttl" ]; then
  echo "no bundle in $bundle: build and install into $tree first (bash tools/demo.sh does both)" >&2
  exit 1
fi

# Copied, not linked: the install outlives the build tree.
install_copy() { # what, where it goes
  mkdir -p "$(dirname "$2")"
  rm -rf "$2"
  cp -R "$1" "$2"
  echo "installed: $2"
}
install_copy "$bundle" "$HOME/.lv2/tessavane.lv2"
if [ -e "$clap" ]; then
  install_copy "$clap" "$HOME/.clap/tessavane.clap"
fi
if [ -e "$vst3" ]; then
  install_copy "$vst3" "$HOME/.vst3/tessavane.vst3"
fi
echo "to remove it: bash tools/uninstall.sh"
