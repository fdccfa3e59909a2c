#!/usr/bin/env bash
# Draws docs/window.png: the plug-in window as jalv.gtk3 embeds it, on a
# virtual display (Xvfb). The taps are set to one of each module kind so that
# the picture shows every colour; other settings can be given instead.
#   usage: tools/screenshot.sh [BUNDLE_PATH [PNG [SYMBOL=VALUE...]]]
#   BUNDLE_PATH: the folder holding tessavane.lv2 (default build/dev/bundles)
#   SYMBOL=VALUE: control settings in place of the picture's own
set -euo pipefail
cd "$(dirname "$0")/.."
bundles=$(realpath "${1:-build/dev/bundles}")
output=$(realpath -m "${2:-docs/window.png}")
shift $(($# < 2 ? $# : 2))
settings=("$@")
if [ ${#settings[@]} -eq 0 ]; then
  settings=(t1Time=7 t2Time=9 t3Time=10 t4Time=5 t1Module=1 t2Module=2 t3Module=3 t4Module=4 t4Level=40
    t2Note=4 t3Note=0 t3Octave=2 t4Note=7 t4Amount=80)
fi

if [ -z "${TESSAVANE_ON_XVFB:-}" ]; then
  exec env TESSAVANE_ON_XVFB=1 xvfb-run -a -s '-screen 0 1280x900x24' bash "$0" "$bundles" "$output" "${settings[@]}"
fi
source tools/jalv_window.sh

# jalv.gtk3 (1.6.6) hands an embedded window the default of the first -c
# control instead of its value (its generic controls show the value), so the
# first one given is one left at its default.
controls=(-c t1Time=7)
for setting in "${settings[@]}"; do
  controls+=(-c "$setting")
done
open_in_jalv jalv.gtk3 "$bundles" -n "${controls[@]}"
# The pointer rests off the window, so that no tooltip covers the picture.
xdotool mousemove --sync 1279 899 2>/dev/null || true
sleep 1.5 # the first frames, and the timeline's glides, settle
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "window: $output"
