#!/usr/bin/env bash
# The VST3 build's editor in the JUCE host's window, on a virtual display
# with a window manager (JUCE's windows need one): the plug-in's window must
# appear inside JUCE's, viewable and drawn, and a click on tap 1's Module
# arrow must reach the host as a change of that parameter, inside a gesture.
# Runs under xvfb-run.
#   usage: juce_window.sh JUCE_HOST [SCREENSHOT]
set -euo pipefail
host=$1
screenshot=${2:-}
scratch=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$scratch/host.log" >&2 || true
  exit 1
}

export HOME=$scratch
openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
pids+=("$!")
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

"$host" --window 30 >"$scratch/host.log" 2>&1 &
host_pid=$!
pids+=("$host_pid")
for _ in $(seq 150); do
  grep -q '^click: ' "$scratch/host.log" && break
  kill -0 "$host_pid" 2>/dev/null || fail "the host exited before its window opened"
  sleep 0.1
done
read -r _ x y < <(grep '^click: ' "$scratch/host.log") || fail "the host did not open the editor"
window=$(xdotool search --classname '^tessavane_ui$' 2>/dev/null | head -1) || true
[ -n "$window" ] || fail "no plug-in window appeared"
top=$(xdotool search --name '^Tessavane in JUCE$' 2>/dev/null | head -1) || true
[ -n "$top" ] || fail "no JUCE window"
# The plug-in's window lies inside JUCE's top-level window.
ancestor=$window
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
inside=
while [ "$ancestor" != "$root" ]; do
  ancestor=$(xwininfo -children -id "$ancestor" | awk '/Parent window id:/ {print $4}')
  [ $((ancestor)) -eq $((top)) ] && { inside=yes; break; }
done
[ -n "$inside" ] || fail "the plug-in window is not inside JUCE's window"
state=$(xwininfo -id "$window" | awk '/Map State:/ {print $3}')
[ "$state" = IsViewable ] || fail "the plug-in window is not viewable ($state)"
sleep 1
import -window "$window" "$scratch/window.png"
colours=$(identify -format '%k' "$scratch/window.png")
[ "$colours" -ge 50 ] || fail "the plug-in window shows only $colours colours"

xdotool mousemove --window "$window" "$x" "$y" click 1
if [ -n "$screenshot" ]; then
  # JUCE's window with its frame, once the window shows the click.
  sleep 1
  import -window root -crop "$(xwininfo -id "$top" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w + 80 "x" h + 100}')+0+0" "$screenshot"
  echo "screenshot: $screenshot"
fi
wait "$host_pid" || fail "the host saw no parameter change from the click"
cat "$scratch/host.log"
grep -q '^gesture begins: Tap 1 module$' "$scratch/host.log" || fail "no gesture began"
grep -q '^change: Tap 1 module = Odd comb$' "$scratch/host.log" || fail "the click did not step Tap 1 module"
grep -q '^gesture ends: Tap 1 module$' "$scratch/host.log" || fail "the gesture did not end"
echo "JUCE embeds the VST3 editor ($colours colours) and hears its click as a parameter change"
