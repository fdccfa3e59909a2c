#!/usr/bin/env bash
# Sets up, builds, installs the bundle into a local LV2 folder and renders a
# short test signal through the plug-in with lv2file, a real LV2 host.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
uri=https://harlomind.org/harlomind/velmoraset/plugins/tessavane
cmake -S . -B build/plugin -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVANE_TESTS=OFF -DTESSAVANE_BENCH=OFF
cmake --build build/plugin -j"$(nproc)"
cmake --install build/plugin --prefix "$PWD/build/install"
export LV2_PATH="$PWD/build/install/lib/lv2${LV2_PATH:+:$LV2_PATH}"

mkdir -p build/demo
input=build/demo/plucks.wav
output=build/demo/tessavane-demo.wav
# Four plucked notes, one a beat at 120 BPM, then two seconds for the echoes.
sox -n -r 48000 -b 24 -c 1 "$input" synth 0.4 pluck A3 pluck C4 pluck E4 pluck A4 \
  remix - fade 0 0.4 0.35 pad 0 0.1 repeat 3 pad 0 2 gain -n -9
lv2file -i "$input" -o "$output" "$uri"

echo "rendered: $PWD/$output"
for channel in 1 2; do
  stats=$(sox "$output" -n remix "$channel" stat 2>&1)
  peak=$(awk -F: '/Maximum amplitude/ {gsub(/ /, "", $2); print $2}' <<<"$stats")
  rms=$(awk -F: '/RMS     amplitude/ {gsub(/ /, "", $2); print $2}' <<<"$stats")
  [ "$channel" = 1 ] && name=left || name=right
  echo "$name: peak $peak, RMS $rms"
done
