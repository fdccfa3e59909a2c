#!/usr/bin/env bash
# tessavane.vst3 in headless Ardour 7 sessions (ardour_session.lua): one
# process builds and plays a session and saves it, a second one loads it.
# luasession finds VST3 plug-ins only through the scanner's cache, so the
# scanner runs first. Each process has a time limit: one that hangs fails.
#   usage: ardour_session.sh SCANNER ARDOUR_LUA BUNDLE SCRIPT_FOLDER
set -euo pipefail
scanner=$1
ardour_lua=$2
bundle=$(realpath "$3")
script=$4/ardour_session.lua
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config
VST3_PATH=$(dirname "$bundle")
export VST3_PATH TESSAVANE_ARDOUR_SESSION=$scratch/session
LD_LIBRARY_PATH=$(dirname "$scanner") timeout 60 "$scanner" -f -q "$bundle"

run_phase() {
  local status=0
  TESSAVANE_ARDOUR_PHASE=$1 timeout "$2" "$ardour_lua" "$script" >"$scratch/$1.log" 2>&1 || status=$?
  grep -v '^\[WARNING\]: Falling back' "$scratch/$1.log" || true
  [ "$status" -ne 124 ] || { echo "FAIL: the $1 process hung (more than $2 s)" >&2; exit 1; }
  [ "$status" -eq 0 ] || { echo "FAIL: the $1 process exited with $status" >&2; exit 1; }
  ! grep -q '^Error:\|^FAIL:' "$scratch/$1.log" || { echo "FAIL: in the $1 process" >&2; exit 1; }
  grep -q "^ardour $1: all checks passed$" "$scratch/$1.log" || { echo "FAIL: the $1 process did not finish" >&2; exit 1; }
}
run_phase save 90
run_phase load 60
echo "Ardour inserts, plays, bypasses, automates, saves and reloads Tessavane's VST3 build"
