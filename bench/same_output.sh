#!/usr/bin/env bash
# Renders the same material through two builds of the bundle and checks that
# their outputs agree to the last bit: the check to run before and after any
# change meant to make the plug-in cheaper without changing its sound.
# Configurations: defaults, all four taps on each module kind, mixed kinds at
# another tempo, and every preset; each with and without a chord file, in
# 512- and 37-frame blocks, with a tail long enough for the modules to rest.
#
# usage: bench/same_output.sh BEFORE_BUNDLES_DIR AFTER_BUNDLES_DIR [RENDER]
#   the two folders hold tessavane.lv2 (e.g. build/*/bundles); RENDER is the
#   tessavane-render to use (default build/release/src/render/tessavane-render)
set -euo pipefail

before=$(cd "${1:?usage: bench/same_output.sh BEFORE_BUNDLES_DIR AFTER_BUNDLES_DIR [RENDER]}" && pwd -P)
after=$(cd "${2:?usage: bench/same_output.sh BEFORE_BUNDLES_DIR AFTER_BUNDLES_DIR [RENDER]}" && pwd -P)
root=$(cd "$(dirname "$0")/.." && pwd -P)
render=${3:-$root/build/release/src/render/tessavane-render}
chords=$(dirname "$render")/tessavane-chords
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Six seconds of amplitude-modulated pink noise, as 32-bit floats so that the
# outputs keep every bit; a chord file that retunes and releases the taps.
sox -n -r 48000 -c 1 -e floating-point -b 32 "$work/in.wav" synth 6 pinknoise vol 0.4 tremolo 0.7 100
"$chords" "$work/chords.mid" 0:A3,C4,E4,G4 2:D3,F4,A4 3.5:E2,B3 5:C4 6.5:A3,C4,E4,G4 >/dev/null

all_taps() { for t in 1 2 3 4; do printf -- '--set t%sModule=%s --set t%sLevel=100 --set t%sAmount=100 ' "$t" "$1" "$t" "$t"; done; }
settings=("" "$(all_taps 1)" "$(all_taps 2)" "$(all_taps 3)" "$(all_taps 4)"
          "--set t1Module=1 --set t2Module=2 --set t3Module=3 --set t4Module=4 --set t4Level=80 --set tempo=173 --set feedback=90")
while IFS= read -r preset; do settings+=("--preset=$preset"); done < <(LV2_PATH=$after "$render" --list-presets)

samples() { sox -V1 "$1" -t f32 - | sha256sum | cut -d' ' -f1; }
failed=0
for setting in "${settings[@]}"; do
  for midi in "" "--midi=$work/chords.mid"; do
    for block in 512 37; do
      args=()
      # shellcheck disable=SC2206  # the settings are words of options; presets keep their spaces
      if [[ $setting == --preset=* ]]; then args=("$setting"); else args=($setting); fi
      [ -n "$midi" ] && args+=("$midi")
      LV2_PATH=$before "$render" "${args[@]}" -b "$block" -t 8 "$work/in.wav" "$work/before.wav" >/dev/null
      LV2_PATH=$after "$render" "${args[@]}" -b "$block" -t 8 "$work/in.wav" "$work/after.wav" >/dev/null
      if [ "$(samples "$work/before.wav")" = "$(samples "$work/after.wav")" ]; then verdict=same; else verdict=DIFFERENT; failed=1; fi
      printf '%-9s %s%s, block %s\n' "$verdict" "${setting:-defaults}" "${midi:+, chords}" "$block"
    done
  done
done
exit $failed
