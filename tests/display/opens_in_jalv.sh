#!/usr/bin/env bash
# Opens the plug-in in a jalv host (jalv.gtk3 or jalv.qt5, which embed the
# window through suil) on the current X display and checks that the window
# appears inside the host, draws, and that the host reports no error.
#   usage: opens_in_jalv.sh HOST BUNDLE_PATH
set -euo pipefail
host=$1
source "$(dirname "$0")/../../tools/jalv_window.sh"

open_in_jalv "$host" "$2"
sleep 2
kill -0 "$host_pid" 2>/dev/null || jalv_fail "$host exited after opening the window"

# Embedded: the window has a parent that is not the root window.
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
parent=$(xwininfo -children -id "$window" | awk '/Parent window id:/ {print $4}')
[ "$parent" != "$root" ] || jalv_fail "the window is not embedded in $host"
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$width" -ge 100 ] && [ "$height" -ge 100 ] || jalv_fail "the window is only ${width}x${height}"
state=$(xwininfo -id "$window" | awk '/Map State:/ {print $3}')
[ "$state" = IsViewable ] || jalv_fail "the window is not viewable ($state)"

# Drawn: a painted window has many colours, an empty one has one.
import -window "$window" "$jalv_scratch/window.png"
colours=$(identify -format '%k' "$jalv_scratch/window.png")
[ "$colours" -ge 50 ] || jalv_fail "the window shows only $colours colours"

if grep -iE 'error|fail|critical|warning' "$jalv_scratch/host.log"; then
  jalv_fail "$host reported problems"
fi
grep -q "UI:.*$jalv_uri/ui" "$jalv_scratch/host.log" || jalv_fail "$host did not load the plug-in's own window"
echo "$host shows the window (${width}x${height}, $colours colours)"
