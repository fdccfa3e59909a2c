#!/usr/bin/env bash
# Removes what tools/install.sh installed for the current user (the bundle in
# ~/.lv2, the CLAP plug-in in ~/.clap and the VST3 bundle in ~/.vst3) or,
# with --prefix, what `cmake --install` put under a prefix (the bundle in
# PREFIX/lib/lv2, the CLAP plug-in in PREFIX/lib/clap, the VST3 bundle in
# PREFIX/lib/vst3, the tools in PREFIX/bin, their manual pages and the
# documentation in PREFIX/share).
#   usage: tools/uninstall.sh [--prefix PREFIX]
set -euo pipefail
case "${1:-}" in
  "") targets=("$HOME/.lv2/tessavane.lv2" "$HOME/.clap/tessavane.clap" "$HOME/.vst3/tessavane.vst3") ;;
  --prefix)
    prefix=${2:?"--prefix needs a folder"}
    targets=("$prefix/lib/lv2/tessavane.lv2" "$prefix/lib/clap/tessavane.clap" "$prefix/lib/vst3/tessavane.vst3"
      "$prefix/bin/tessavane-render" "$prefix/bin/tessavane-chords"
      "$prefix/share/man/man1/tessavane-render.1.gz" "$prefix/share/man/man1/tessavane-chords.1.gz"
      "$prefix/share/doc/tessavane")
    ;;
  *)
    echo "usage: $0 [--prefix PREFIX]" >&2
    exit 2
    ;;
esac
removed=0
for target in "${targets[@]}"; do
  if [ -e "$target" ]; then
    rm -rf "$target"
    echo "removed: $target"
    removed=1
  fi
done
[ "$removed" -eq 1 ] || echo "nothing to remove: Tessavane is not installed there"
