#!/usr/bin/env bash
# Checks that every C++ file of ours is laid out as .clang-format says.
# In a clone, ours are the files git tracks. A source archive (git archive,
# a release tarball, a packager's source) has no repository: there ours are
# all C++ files outside the build trees, which is the same set, since git
# ignores nothing else (.gitignore: /build*/).
set -euo pipefail
cd "$(dirname "$0")/.."

cxx_files() {
  if [ -e .git ]; then
    git ls-files -z '*.cpp' '*.h'
  else
    find . \( -path ./.git -o -path './build*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
      -printf '%P\0' | LC_ALL=C sort -z
  fi
}

if [ "${1:-}" = --list ]; then
  cxx_files | tr '\0' '\n'
  exit 0
fi
count=$(cxx_files | tr -cd '\0' | wc -c)
# An empty list would pass without checking anything.
[ "$count" -gt 0 ] || { echo "format check: no C++ files found" >&2; exit 1; }
cxx_files | xargs -0 clang-format --dry-run -Werror
echo "format check: $count files laid out as .clang-format says"
