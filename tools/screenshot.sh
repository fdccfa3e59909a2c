#!/usr/bin/env bash
# Draws docs/window.png: the plug-in window as jalv.gtk3 embeds it, on a
# virtual display (Xvfb). The taps are set to one of each module kind so that
# the picture shows every colour.
#   usage: tools/screenshot.sh [BUNDLE_PATH [PNG]]
#   BUNDLE_PATH: the folder holding tessavane.lv2 (default build/dev/bundles)
set -euo pipefail
cd "$(dirname "$0")/.."
bundles=$(realpath "${1:-build/dev/bundles}")
output=$(realpath -m "${2:-docs/window.png}")

if [ -z "${TESSAVANE_ON_XVFB:-}" ]; then
  exec env TESSAVANE_ON_XVFB=1 xvfb-run -a -s '-screen 0 1280x900x24' bash "$0" "$bundles" "$output"
fi
source tools/jalv_window.sh

# jalv.gtk3 (1.6.6) hands an embedded window the default of the first -c
# control instead of its value (its generic controls show the value), so the
# first one given is one left at its default.
open_in_jalv jalv.gtk3 "$bundles" -n \
  -c t1Time=7 -c t2Time=9 -c t3Time=10 -c t4Time=5 \
  -c t1Module=1 -c t2Module=2 -c t3Module=3 -c t4Module=4 -c t4Level=40 \
  -c t2Note=4 -c t3Note=0 -c t3Octave=2 -c t4Note=7 -c t4Amount=80
sleep 1.5 # the first frames, and the timeline's glides, settle
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "window: $output"
