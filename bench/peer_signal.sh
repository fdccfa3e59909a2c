#!/usr/bin/env bash
# Times the plug-in against its peers with a signal, through the project's
# sigbench tool (pink noise at about -18 dBFS, block 512, 4 800 000 frames at
# 48 kHz, thread CPU time): the plug-in at its defaults and with all four
# taps at full level and full Amount on each module kind, the peers at their
# defaults. Every case runs once per round, the rounds go round-robin, and
# the median of the rounds is printed, in ns per frame.
#
# usage: bench/peer_signal.sh BUNDLE_DIR [SIGBENCH] [ROUNDS]
set -euo pipefail

bundle=$(cd "${1:?usage: bench/peer_signal.sh BUNDLE_DIR [SIGBENCH] [ROUNDS]}" && pwd -P)
sigbench=${2:-$(dirname "$0")/../../shared/tools/sigbench}
rounds=${3:-5}
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"

tessavane=https://harlomind.org/harlomind/velmoraset/plugins/tessavane
cases=("defaults|$tessavane")
kinds=(Off Ladder "Ring mod" Comb "Odd comb")
for kind in 1 2 3 4; do
  settings=""
  for tap in 1 2 3 4; do
    settings+=" -s t${tap}Level=100 -s t${tap}Module=$kind -s t${tap}Amount=100"
  done
  cases+=("four taps, ${kinds[$kind]}|$settings $tessavane")
done
# The peers of the silence table, from lsp-plugins-lv2, mda-lv2 and
# calf-plugins.
for peer in http://lsp-plug.in/plugins/lv2/slap_delay_mono http://drobilla.net/plugins/mda/DubDelay \
    http://calf.sourceforge.net/plugins/VintageDelay; do
  cases+=("peer|$peer")
done

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((round = 1; round <= rounds; round++)); do
  for i in "${!cases[@]}"; do
    arguments=${cases[$i]#*|}
    # sigbench prints: URI, ns per frame, output RMS.
    # shellcheck disable=SC2086
    ns=$("$sigbench" $arguments | awk '{ print $2 }')
    echo "$i $ns" >>"$results"
  done
done
for i in "${!cases[@]}"; do
  label=${cases[$i]%%|*}
  arguments=${cases[$i]#*|}
  median=$(awk -v i="$i" '$1 == i { print $2 }' "$results" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf '%-22s %-60s %s\n' "$label" "${arguments##* }" "$median"
done
