#!/usr/bin/env bash
# Times the plug-in against its peers with lv2bench (through the project's
# peerbench tool), once at its defaults and once per module kind with all
# four taps at full level and full Amount. lv2bench runs every plug-in at its
# declared defaults, so each kind is measured from a scratch copy of the
# bundle whose defaults say so.
#
# usage: bench/peer_kinds.sh BUNDLE_DIR [PEERBENCH]
set -euo pipefail

bundle=$(cd "${1:?usage: bench/peer_kinds.sh BUNDLE_DIR [PEERBENCH]}" && pwd -P)
peerbench=${2:-$(dirname "$0")/../../shared/tools/peerbench}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== defaults"
"$peerbench" "$bundle"

kinds=(Off Ladder RingMod Comb OddComb)
for kind in 1 2 3 4; do
  copy="$scratch/kind$kind/tessavane.lv2"
  mkdir -p "$(dirname "$copy")"
  cp -r "$bundle" "$copy"
  # Rewrite the declared default of every tap's Level, Module and Amount.
  python3 - "$copy/tessavane.ttl" "$kind" <<'PY'
import re, sys
path, kind = sys.argv[1], sys.argv[2]
text = open(path).read()
wanted = {"Level": "100.0", "Module": kind, "Amount": "100.0"}
# Each port's default follows its symbol in the generated description.
def port(match):
    return match.group(1) + wanted[match.group(2)]
text = re.sub(r'(lv2:symbol "t[1-4](Level|Module|Amount)"[^\]]*?lv2:default )[-0-9.e]+', port, text)
open(path, "w").write(text)
PY
  echo "== all four taps on ${kinds[$kind]} at full Amount"
  PEERBENCH_PEERS="http://lsp-plug.in/plugins/lv2/slap_delay_mono" "$peerbench" "$copy"
done
