#!/usr/bin/env bash
# Ardour 7's VST3 scanner (the helper Ardour runs on every bundle it finds
# in VST3_PATH or ~/.vst3) loads tessavane.vst3 and must list one plug-in,
# Tessavane, a delay, with one audio input, two outputs and a MIDI input,
# and write it into Ardour's plug-in cache.
#   usage: ardour_scan.sh SCANNER BUNDLE
set -euo pipefail
scanner=$1
bundle=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A cache of this check's own, not the user's.
export HOME=$scratch XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config
# The scanner finds Ardour's libraries only in their own folder.
status=0
LD_LIBRARY_PATH=$(dirname "$scanner") timeout 60 "$scanner" -f -v "$bundle" >"$scratch/scan.log" 2>&1 || status=$?
cat "$scratch/scan.log"
[ "$status" -ne 124 ] || { echo "FAIL: the scanner hung" >&2; exit 1; }
[ "$status" -eq 0 ] || { echo "FAIL: the scanner exited with $status" >&2; exit 1; }
grep -q '^\[Info\]: Found Plugin: Tessavane$' "$scratch/scan.log" || { echo "FAIL: no plug-in Tessavane found" >&2; exit 1; }
info=$(grep -m1 '<VST3Info ' "$scratch/scan.log") || { echo "FAIL: nothing written for the cache" >&2; exit 1; }
for field in 'name="Tessavane"' 'category="Fx|Delay"' 'n_inputs="1"' 'n_outputs="2"' 'n_midi_inputs="1"'; do
  [[ "$info" == *" $field"* ]] || { echo "FAIL: the cache entry lacks $field" >&2; exit 1; }
done
ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1 || { echo "FAIL: no cache file written" >&2; exit 1; }
echo "Ardour's VST3 scanner lists Tessavane: mono in, stereo out, MIDI in"
