#!/usr/bin/env bash
# A tool's manual page documents every option its --help lists, and formats
# without a complaint from groff: an option added to a tool and not to its
# page fails here.
#   usage: man_pages_check.sh TOOL MAN_PAGE [TOOL MAN_PAGE ...]
set -euo pipefail
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
while [ $# -ge 2 ]; do
  tool=$1
  page=$2
  shift 2
  name=$(basename "$tool")
  options=$("$tool" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  [ -n "$options" ] || fail "$name --help lists no options"
  for option in $options; do
    # In roff a hyphen that is a minus is written \-.
    grep -qF -- "${option//-/\\-}" "$page" || fail "the manual page of $name does not document $option"
  done
  complaints=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$complaints" ] || fail "the manual page of $name does not format cleanly: $complaints"
done
[ "$failures" -eq 0 ] && echo "manual pages checked"
exit "$failures"
