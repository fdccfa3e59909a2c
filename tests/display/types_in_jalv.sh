#!/usr/bin/env bash
# Types a value into the plug-in window inside a jalv host. The field opens
# on a right-click, or on Return over a control in a host that forwards its
# key presses to the window (suil's GTK wrappers do, its Qt 5 wrapper does
# not); it takes the keys typed until the next Return. Checked on the pixels
# of the Tempo control.
#   usage: types_in_jalv.sh HOST BUNDLE_PATH return|right-click
set -euo pipefail
host=$1
opening=$3
source "$(dirname "$0")/../../tools/jalv_window.sh"

open_in_jalv "$host" "$2"
sleep 2
# The Tempo control at the design size: x 520..619, y 276..332. The pointer
# rests at its lower right, so a tooltip opens outside it.
xdotool mousemove --window "$window" 610 328
tempo() {
  sleep 0.5
  import -window "$window" -crop 99x56+520+276 +repage "$jalv_scratch/$1.png"
}
differ() {
  [ "$(compare -metric AE "$jalv_scratch/$1.png" "$jalv_scratch/$2.png" null: 2>&1 || true)" != 0 ]
}
open_field() {
  if [ "$opening" = return ]; then xdotool key Return; else xdotool click 3; fi
}
tempo shown
open_field
tempo field
differ shown field || jalv_fail "$opening in $host opened no field"
xdotool type 96
xdotool key Return
tempo typed
differ field typed || jalv_fail "the field did not close on Return"
differ shown typed || jalv_fail "the typed tempo is not shown"
# Escape leaves a field without writing.
open_field
xdotool type 200
xdotool key Escape
tempo left
differ typed left && jalv_fail "Escape changed the tempo"
kill -0 "$host_pid" 2>/dev/null || jalv_fail "$host exited"
echo "$host: the field opened on $opening took a typed value"
