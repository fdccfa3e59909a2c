#!/usr/bin/env bash
# Opens the plug-in in a jalv host (jalv.gtk3 or jalv.qt5, which embed the
# window through suil) on the current X display, under a private JACK server
# with the dummy driver, and checks that the window appears inside the host,
# draws, and that the host reports no error.
#   usage: opens_in_jalv.sh HOST BUNDLE_PATH
set -euo pipefail
host=$1
bundles=$(realpath "$2")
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
fail() { echo "FAIL: $*" >&2; echo "--- $host output:" >&2; cat "$scratch/host.log" >&2 || true; exit 1; }

server=tessavane-ui-$$
JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$scratch/jackd.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER=$server
jack_wait -s "$server" -w -t 10 >/dev/null 2>&1 || fail "the JACK dummy server did not start"

LV2_PATH=$bundles "$host" "$uri" >"$scratch/host.log" 2>&1 &
host_pid=$!
pids+=($host_pid)

window=
for _ in $(seq 100); do
  window=$(xdotool search --classname '^tessavane_ui$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  kill -0 "$host_pid" 2>/dev/null || fail "$host exited before the window appeared"
  sleep 0.2
done
[ -n "$window" ] || fail "no plug-in window appeared within 20 s"
sleep 2
kill -0 "$host_pid" 2>/dev/null || fail "$host exited after opening the window"

# Embedded: the window has a parent that is not the root window.
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
parent=$(xwininfo -children -id "$window" | awk '/Parent window id:/ {print $4}')
[ "$parent" != "$root" ] || fail "the window is not embedded in $host"
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$width" -ge 100 ] && [ "$height" -ge 100 ] || fail "the window is only ${width}x${height}"
state=$(xwininfo -id "$window" | awk '/Map State:/ {print $3}')
[ "$state" = IsViewable ] || fail "the window is not viewable ($state)"

# Drawn: a painted window has many colours, an empty one has one.
import -window "$window" "$scratch/window.png"
colours=$(identify -format '%k' "$scratch/window.png")
[ "$colours" -ge 50 ] || fail "the window shows only $colours colours"

if grep -iE 'error|fail|critical|warning' "$scratch/host.log"; then
  fail "$host reported problems"
fi
grep -q "UI:.*$uri/ui" "$scratch/host.log" || fail "$host did not load the plug-in's own window"
echo "$host shows the window (${width}x${height}, $colours colours)"
