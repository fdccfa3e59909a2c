#!/usr/bin/env bash
# Shows that an input does the same whatever ran before it: the fuzzer hands
# every input an instance restored to its state after instantiate, and a
# finding is only worth having if its input, replayed alone, does exactly
# what it did in the campaign. Every input of the corpus runs three ways:
# all of them in one process in name order, all of them in reverse order,
# and each alone in a process of its own; its output digest must be the same
# all three ways. The restores are checked against the instance as
# instantiate left it as well (TESSAVANE_FUZZ_VERIFY_REUSE). A process per
# input is slow, so at most REPLAY_ALONE inputs (default 60), spread evenly
# over the corpus, are replayed alone; the two orders cover every input.
#
# usage: replay_check.sh FUZZER CORPUS_DIR...
set -euo pipefail
fuzzer=$1
shift
mapfile -t inputs < <(find "$@" -type f | sort)
[ ${#inputs[@]} -gt 0 ] || { echo "replay_check: no inputs in $*" >&2; exit 1; }
limit=${REPLAY_ALONE:-60}
step=$(( (${#inputs[@]} + limit - 1) / limit ))

# Input name and digest, one line each, sorted by name; libFuzzer names the
# input before running it and the fuzzer prints the digest after.
digests() {
  TESSAVANE_FUZZ_DIGEST=1 TESSAVANE_FUZZ_VERIFY_REUSE=1 "$fuzzer" "$@" 2>&1 |
    awk '/^Running: / { input = $2 } /output digest/ { print input, $NF }' | sort -u
}

together=$(digests "${inputs[@]}")
reversed=$(digests $(printf '%s\n' "${inputs[@]}" | sort -r))
count=$(wc -l <<<"$together")
if [ "$count" -ne ${#inputs[@]} ]; then
  echo "replay_check: $count digests for ${#inputs[@]} inputs" >&2
  exit 1
fi
if [ "$together" != "$reversed" ]; then
  echo "replay_check: digests differ between the two orders:" >&2
  diff <(echo "$together") <(echo "$reversed") >&2 || true
  exit 1
fi
alone=0
for ((i = 0; i < ${#inputs[@]}; i += step)); do
  input=${inputs[$i]}
  single=$(digests "$input")
  if [ "$single" != "$(grep -F "$input " <<<"$together")" ]; then
    echo "replay_check: $input alone: $single; among the others: $(grep -F "$input " <<<"$together")" >&2
    exit 1
  fi
  alone=$((alone + 1))
done
echo "replay_check: ${#inputs[@]} inputs give the same output in one process in both orders; $alone of them alone too"
