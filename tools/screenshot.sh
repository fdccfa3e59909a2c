#!/usr/bin/env bash
# Draws docs/window.png: the plug-in window as jalv.gtk3 embeds it, on a
# virtual display (Xvfb), under a JACK server with the dummy driver so that
# no sound card is needed. The taps are set to one of each module kind so
# that the picture shows every colour.
#   usage: tools/screenshot.sh [BUNDLE_PATH [PNG]]
#   BUNDLE_PATH: the folder holding tessavane.lv2 (default build/dev/bundles)
set -euo pipefail
cd "$(dirname "$0")/.."
bundles=$(realpath "${1:-build/dev/bundles}")
output=$(realpath -m "${2:-docs/window.png}")

if [ -z "${TESSAVANE_ON_XVFB:-}" ]; then
  exec env TESSAVANE_ON_XVFB=1 xvfb-run -a -s '-screen 0 1280x900x24' bash "$0" "$bundles" "$output"
fi

uri=https://harlomind.org/harlomind/velmoraset/plugins/tessavane
scratch=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

server=tessavane-shot-$$
JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$scratch/jackd.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER=$server
jack_wait -s "$server" -w -t 10 >/dev/null 2>&1

LV2_PATH=$bundles jalv.gtk3 -n \
  -c t1Time=7 -c t2Time=9 -c t3Time=10 -c t4Time=5 \
  -c t1Module=1 -c t2Module=2 -c t3Module=3 -c t4Module=4 -c t4Level=40 \
  -c t2Note=4 -c t3Note=0 -c t3Octave=2 -c t4Note=7 -c t4Amount=80 \
  "$uri" >"$scratch/jalv.log" 2>&1 &
pids+=($!)

window=
for _ in $(seq 100); do
  window=$(xdotool search --classname '^tessavane_ui$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { cat "$scratch/jalv.log" >&2; echo "the plug-in window did not appear" >&2; exit 1; }
sleep 1.5 # the first frames, and the timeline's glides, settle
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "window: $output"
