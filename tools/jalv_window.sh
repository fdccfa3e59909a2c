# Sourced by the scripts that open the plug-in window in a jalv host on the
# current X display (the window's tests and tools/screenshot.sh).
#   open_in_jalv HOST BUNDLE_PATH [HOST OPTIONS...]
# starts a private JACK server with the dummy driver (no sound card), then the
# host with the plug-in, and waits until the plug-in's window exists. It sets
# jalv_scratch (a folder with the host's output in host.log), host_pid and
# window (the window's X id); what it started is stopped on exit.

jalv_uri=https://harlomind.org/harlomind/velmoraset/plugins/tessavane
jalv_scratch=$(mktemp -d)
jalv_pids=()
jalv_cleanup() {
  local i
  for ((i = ${#jalv_pids[@]} - 1; i >= 0; i--)); do
    kill "${jalv_pids[i]}" 2>/dev/null && wait "${jalv_pids[i]}" 2>/dev/null || true
  done
  rm -rf "$jalv_scratch"
}
trap jalv_cleanup EXIT

jalv_fail() {
  echo "FAIL: $*" >&2
  echo "--- host output:" >&2
  cat "$jalv_scratch/host.log" >&2 || true
  exit 1
}

open_in_jalv() {
  local host=$1 bundles
  bundles=$(realpath "$2")
  shift 2
  local server=tessavane-ui-$$
  JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 \
    >"$jalv_scratch/jackd.log" 2>&1 &
  jalv_pids+=($!)
  export JACK_DEFAULT_SERVER=$server
  jack_wait -s "$server" -w -t 10 >/dev/null 2>&1 || jalv_fail "the JACK dummy server did not start"

  LV2_PATH=$bundles "$host" "$@" "$jalv_uri" >"$jalv_scratch/host.log" 2>&1 &
  host_pid=$!
  jalv_pids+=($host_pid)
  window=
  for _ in $(seq 100); do
    window=$(xdotool search --classname '^tessavane_ui$' 2>/dev/null | head -1) && [ -n "$window" ] && return 0
    kill -0 "$host_pid" 2>/dev/null || jalv_fail "$host exited before the window appeared"
    sleep 0.2
  done
  jalv_fail "no plug-in window appeared within 20 s"
}
