#!/usr/bin/env bash
# Shows that an input does the same whatever ran before it: the fuzzer hands
# every input an instance restored to its state after instantiate, and a
# finding is only worth having if its input, replayed alone, does exactly
# what it did in the campaign. Every input of the corpus runs three ways:
# all of them in one process in name order, all of them in reverse order,
# and each alone in a process of its own; its output digest must be the same
# all three ways. The restores are checked against the instance as
# instantiate left it as well (TESSAVANE_FUZZ_VERIFY_REUSE).
#
# usage: replay_check.sh FUZZER CORPUS_DIR...
set -euo pipefail
fuzzer=$1
shift
mapfile -t inputs < <(find "$@" -type f | sort)
[ ${#inputs[@]} -gt 0 ] || { echo "replay_check: no inputs in $*" >&2; exit 1; }

# Input name and digest, one line each, sorted by name; libFuzzer names the
# input before running it and the fuzzer prints the digest after.
digests() {
  TESSAVANE_FUZZ_DIGEST=1 TESSAVANE_FUZZ_VERIFY_REUSE=1 "$fuzzer" "$@" 2>&1 |
    awk '/^Running: / { input = $2 } /output digest/ { print input, $NF }' | sort -u
}

together=$(digests "${inputs[@]}")
reversed=$(digests $(printf '%s\n' "${inputs[@]}" | sort -r))
alone=$(for input in "${inputs[@]}"; do digests "$input"; done)

count=$(wc -l <<<"$together")
if [ "$count" -ne ${#inputs[@]} ]; then
  echo "replay_check: $count digests for ${#inputs[@]} inputs" >&2
  exit 1
fi
if [ "$together" != "$reversed" ] || [ "$together" != "$alone" ]; then
  echo "replay_check: digests differ (name, together, reversed, alone):" >&2
  paste <(echo "$together") <(echo "$reversed" | cut -d' ' -f2) <(echo "$alone" | cut -d' ' -f2) | awk '$2 != $3 || $2 != $4' >&2
  exit 1
fi
echo "replay_check: ${#inputs[@]} inputs give the same output in one process, in reverse order and alone"
