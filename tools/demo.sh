#!/usr/bin/env bash
# Sets up, builds and installs Tessavane into build/install, then renders the
# demo with tessavane-render: a generated two-bar loop through the preset
# "Comb chord pad" while a MIDI file of four chords retunes the comb taps.
# Writes the stereo WAV, prints its levels, cross-checks the plug-in with
# lv2file (another LV2 host) and draws docs/demo.png. Last, once the build
# has played, it installs the plug-in for the user (~/.lv2, ~/.clap when a
# CLAP plug-in was built and ~/.vst3 when a VST3 bundle was), where hosts
# find it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
uri=https://harlomind.org/harlomind/velmoraset/plugins/tessavane
# ccache, where there is one, makes a rebuild after a small change quick.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build/plugin -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVANE_TESTS=OFF -DTESSAVANE_BENCH=OFF "${launcher[@]}"
cmake --build build/plugin -j"$(nproc)"
cmake --install build/plugin --prefix "$PWD/build/install"
export LV2_PATH="$PWD/build/install/lib/lv2${LV2_PATH:+:$LV2_PATH}"
render=build/install/bin/tessavane-render
chords=build/install/bin/tessavane-chords

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
loop=$demo/loop.wav
midi=$demo/chords.mid
output=$demo/tessavane-demo.wav
preset="Comb chord pad"
tempo=90   # the preset's tempo
tail=4     # seconds for the echoes to ring out

# The loop: two bars of eighth notes at 90 BPM (16000 frames each at 48 kHz),
# plucked bass notes under short noise ticks that excite the combs.
notes=(A2 A2 E3 A2  F2 F2 C3 F2  C3 C3 G3 C3  G2 G2 D3 G2)
plucks=()
ticks=()
for note in "${notes[@]}"; do
  plucks+=(synth 16000s pluck "$note" fade 0 16000s 12000s gain -6 :)
  ticks+=(synth 16000s whitenoise fade 0 1440s 1200s pad 0 14560s gain -14 :)
done
unset 'plucks[${#plucks[@]}-1]' 'ticks[${#ticks[@]}-1]'
sox -R -n -r 48000 -b 24 -c 1 "$demo/plucks.wav" "${plucks[@]}"
sox -R -n -r 48000 -b 24 -c 1 "$demo/ticks.wav" "${ticks[@]}"
sox -R -m "$demo/plucks.wav" "$demo/ticks.wav" "$loop" gain -n -6

# The chords, one every two beats, each released half a beat after it is
# pressed: on release the four taps take the four notes.
"$chords" --tempo "$tempo" --hold 0.5 "$midi" 0:A3,C4,E4,A4 2:F3,A3,C4,F4 4:G3,C4,E4,G4 6:G3,B3,D4,G4

echo
"$render" --preset "$preset" --midi "$midi" --tail "$tail" "$loop" "$output"
echo "rendered: $PWD/$output"

# Cross-check with lv2file, another LV2 host: the same loop and preset
# without MIDI. lv2file brings the preset's values in only after the first
# block, so the two agree once the plug-in's glides from its start-up
# settings have settled; the first half second is left out of the comparison.
lv2file -P "$preset" -i "$loop" -o "$demo/lv2file.wav" "$uri" >/dev/null
"$render" --preset "$preset" "$loop" "$demo/no-midi.wav" >/dev/null
difference=$(sox -R -m -v 1 "$demo/no-midi.wav" -v -1 "$demo/lv2file.wav" -n trim 0.5 stat 2>&1 |
  awk -F: '/Maximum amplitude/ {gsub(/ /, "", $2); print $2}')
echo "lv2file agrees with tessavane-render (same preset, no MIDI): largest difference after 0.5 s is $difference"

# The picture: waveform envelopes (minimum and maximum per 10 ms) and
# spectrograms up to 2 kHz, where the combs' notes lie, of the dry loop and
# of the rendered output.
envelope() { # sound file, remix channels, output table
  sox -R "$1" -t dat - remix "$2" | awk -v frames=480 -v rate=48000 '
    $1 !~ /^;/ { i = int(n / frames); n++
                 if (!(i in low) || $2 < low[i]) low[i] = $2
                 if (!(i in high) || $2 > high[i]) high[i] = $2 }
    END { for (j = 0; j in low; j++) printf "%.4f %.6f %.6f\n", j * frames / rate, low[j], high[j] }' >"$3"
}
sox -R "$loop" "$demo/dry.wav" pad 0 "$tail"
envelope "$demo/dry.wav" 1 "$demo/dry.dat"
envelope "$output" 1 "$demo/left.dat"
envelope "$output" 2 "$demo/right.dat"
sox -R "$demo/dry.wav" -n rate 4k spectrogram -r -x 560 -y 240 -z 90 -o "$demo/dry-spectrogram.png"
sox -R "$output" -n remix 1v0.5,2v0.5 rate 4k spectrogram -r -x 560 -y 240 -z 90 -o "$demo/wet-spectrogram.png"
seconds=$(soxi -D "$output")
gnuplot <<EOF
set terminal pngcairo size 1240,720 font "Sans,10"
set output "$demo/demo.png"
set multiplot layout 2,2 title "Tessavane demo: a two-bar loop through the preset \"$preset\", MIDI chords Am, F, C, G retuning the comb taps"
set xrange [0:$seconds]
set xlabel "seconds"
set yrange [-1:1]
set ylabel "amplitude"
set title "Dry loop"
plot "$demo/dry.dat" using 1:2:3 with filledcurves lc rgb "#3a6ea5" notitle
set title "Processed: left (blue) and right (orange)"
plot "$demo/left.dat" using 1:2:3 with filledcurves lc rgb "#3a6ea5" fs transparent solid 0.6 notitle, \
     "$demo/right.dat" using 1:2:3 with filledcurves lc rgb "#e07b24" fs transparent solid 0.6 notitle
set yrange [0:2000]
set ylabel "Hz"
unset colorbox
set title "Dry loop, spectrogram"
plot "$demo/dry-spectrogram.png" binary filetype=png dx=$seconds/560.0 dy=2000.0/240 with rgbimage notitle
set title "Processed (left + right), spectrogram"
plot "$demo/wet-spectrogram.png" binary filetype=png dx=$seconds/560.0 dy=2000.0/240 with rgbimage notitle
unset multiplot
EOF
mkdir -p docs
cp "$demo/demo.png" docs/demo.png
echo "picture: $PWD/docs/demo.png"

echo
bash tools/install.sh build/install
