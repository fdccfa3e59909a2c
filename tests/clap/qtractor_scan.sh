#!/usr/bin/env bash
# Qtractor's own plug-in scanner (the helper Qtractor runs on every CLAP file
# it finds in CLAP_PATH or ~/.clap) loads tessavane.clap and must see one
# plug-in with one audio input and two outputs, one MIDI input, 38
# parameters (the 37 controls and the bypass) and a window.
#   usage: qtractor_scan.sh SCANNER CLAP_FILE
set -euo pipefail
scanner=$1
file=$(realpath "$2")
line=$(printf 'CLAP:%s\n' "$file" | timeout 30 "$scanner" | grep '^CLAP|' | head -1) ||
  { echo "FAIL: Qtractor's scanner listed nothing for $file" >&2; exit 1; }
echo "$line"
IFS='|' read -r type name audio midi params flags path _ <<<"$line"
[ "$type" = CLAP ] && [ "$name" = Tessavane ] && [ "$path" = "$file" ] || { echo "FAIL: not the plug-in" >&2; exit 1; }
[ "$audio" = 1:2 ] || { echo "FAIL: audio ins:outs $audio" >&2; exit 1; }
[ "$midi" = 1:0 ] || { echo "FAIL: MIDI ins:outs $midi" >&2; exit 1; }
[ "${params%%:*}" = 38 ] || { echo "FAIL: parameters $params" >&2; exit 1; }
[[ ",$flags," == *,GUI,* ]] || { echo "FAIL: no window in $flags" >&2; exit 1; }
echo "Qtractor's scanner lists Tessavane as a CLAP plug-in with a window"
