#!/usr/bin/env bash
# Opens tessavane.clap in Qtractor on a virtual display: a saved session with
# one audio track carrying the plug-in off its defaults, then a double click
# on the plug-in in the track's list, as a user opens its window. The session
# must open unmodified, and the window appear embedded in Qtractor's editor
# window, viewable and drawn. Runs under xvfb-run.
#   usage: opens_in_qtractor.sh CLAP_FOLDER [ALSA_STAND_IN [SCREENSHOT]]
# Where the machine has no ALSA sequencer, ALSA_STAND_IN (a library with
# stand-in sequencer calls) is preloaded so that Qtractor starts its engine.
set -euo pipefail
clap_path=$(realpath "$1")
stand_in=${2:-}
screenshot=${3:-}
scratch=$(mktemp -d)
pids=()
cleanup() {
  local i
  # A host stuck in a modal dialog may not end on TERM: KILL after 5 s.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "${pids[i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$scratch/qtractor.log" >&2 || true
  exit 1
}

# A fresh Qtractor configuration, and no other CLAP plug-ins.
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The plug-in as Qtractor saves it: its state (the CLAP build's words for
# Tap 1 level at 50 %: the magic, version 1, one entry, parameter 9 and the
# value's bits, compressed as Qt does, behind the length, in base64) and the
# same value among the parameters Qtractor sets after the state.
state=AAAAFHicCwkOC2ZkYGAAYU4GEPBwAgAZkgHm
cat >"$scratch/session.qtr" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="0.9.31" name="clap">
 <properties>
  <directory>$scratch</directory>
  <sample-rate>48000</sample-rate>
 </properties>
 <tracks>
  <track name="Echoes" type="audio">
   <plugins>
    <plugin type="CLAP">
     <filename>$clap_path/tessavane.clap</filename>
     <index>0</index>
     <activated>true</activated>
     <configs>
      <config key="state">$state</config>
     </configs>
     <params>
      <param name="Tap 1 level" index="6">50</param>
     </params>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
XML

server=tessavane-clap-$$
JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$scratch/jackd.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER=$server
jack_wait -s "$server" -w -t 10 >/dev/null 2>&1 || fail "the JACK dummy server did not start"

preload=()
[ -e /dev/snd/seq ] || [ -z "$stand_in" ] || preload=(env LD_PRELOAD="$stand_in")
"${preload[@]}" env CLAP_PATH="$clap_path" qtractor "$scratch/session.qtr" >"$scratch/qtractor.log" 2>&1 &
qtractor_pid=$!
pids+=($qtractor_pid)

# The session is open when the main window carries its name.
for _ in $(seq 100); do
  xdotool search --name '^.*session\.qtr.*Qtractor$' >/dev/null 2>&1 && break
  kill -0 "$qtractor_pid" 2>/dev/null || fail "Qtractor exited"
  sleep 0.2
done
sleep 2
# Reopening a session changes nothing: Qtractor marks an edited one in its
# title.
modified() { xdotool search --name '\[modified\]' >/dev/null 2>&1; }
modified && fail "the session opened as modified"
# The plug-in's entry in the track list of a fresh layout; each try clicks
# again until the window is there.
window=
for _ in $(seq 10); do
  xdotool mousemove 181 180 click --repeat 2 --delay 120 1
  sleep 1
  window=$(xdotool search --classname '^tessavane_ui$' 2>/dev/null | head -1) && [ -n "$window" ] && break
done
[ -n "$window" ] || fail "no plug-in window appeared"
sleep 1.5

root=$(xwininfo -root | awk '/Window id:/ {print $4}')
parent=$(xwininfo -children -id "$window" | awk '/Parent window id:/ {print $4}')
[ "$parent" != "$root" ] || fail "the window is not embedded in Qtractor"
xwininfo -id "$parent" | grep -q 'Tessavane.*Qtractor' || fail "the window's parent is not Qtractor's editor"
state=$(xwininfo -id "$window" | awk '/Map State:/ {print $3}')
[ "$state" = IsViewable ] || fail "the window is not viewable ($state)"
import -window "$window" "$scratch/window.png"
colours=$(identify -format '%k' "$scratch/window.png")
[ "$colours" -ge 50 ] || fail "the window shows only $colours colours"
if [ -n "$screenshot" ]; then
  import -window root -crop 1024x768+0+0 "$screenshot"
  echo "screenshot: $screenshot"
fi
kill -0 "$qtractor_pid" 2>/dev/null || fail "Qtractor exited after opening the window"
modified && fail "opening the window marked the session modified"
echo "Qtractor shows the CLAP window embedded ($colours colours)"
