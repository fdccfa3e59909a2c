#!/usr/bin/env bash
# Sets up, builds from scratch and runs every test three times: once built
# by GCC as a packager builds it, once built by clang (both with full
# optimisation, so a fault or a warning that only one compiler shows is
# seen), once under AddressSanitizer and UndefinedBehaviorSanitizer; makes
# the Debian package of the GCC build and checks it; then fuzzes the plug-in
# through its LV2 and CLAP interfaces for a bounded time (clang and
# libFuzzer). Every build here stops on any warning (TESSAVANE_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
jobs=$(nproc)

# Every C++ file of ours as .clang-format lays it out.
bash tools/format_check.sh
# This command must run from a source archive too, where there is no
# repository: from a clone, the format check also runs once in a tree made
# by git archive, and there must find the files git tracks, no more, no less.
if [ -e .git ]; then
  archive=$(mktemp -d)
  trap 'rm -rf "$archive"' EXIT
  git archive HEAD | tar -x -C "$archive"
  diff <(git ls-tree -r --name-only HEAD | grep -E '\.(cpp|h)$' | LC_ALL=C sort) \
    <(bash "$archive/tools/format_check.sh" --list | LC_ALL=C sort)
  bash "$archive/tools/format_check.sh"
  rm -rf "$archive"
  trap - EXIT
fi

rm -rf build/release build/clang build/sanitize build/fuzz
# GCC at Release (-O3) with the hardening Debian's packages are built with
# (dpkg-buildflags: fortified functions, stack protector, format checks,
# read-only relocations bound at load time), the package made from it. This
# tree alone builds the host on JUCE's VST3 hosting (it takes minutes), and
# checks the VST3 build in it.
debian_flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
CXXFLAGS="$(debian_flags CPPFLAGS) $(debian_flags CXXFLAGS)" LDFLAGS="$(debian_flags LDFLAGS)" \
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTESSAVANE_WERROR=ON -DTESSAVANE_JUCE_HOST=ON
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"
bash tests/package/deb_check.sh build/release

CC=clang CXX=clang++ cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Release -DTESSAVANE_BENCH=OFF -DTESSAVANE_WERROR=ON
cmake --build build/clang -j"$jobs"
ctest --test-dir build/clang --output-on-failure -j"$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVANE_SANITIZE=ON -DTESSAVANE_BENCH=OFF \
  -DTESSAVANE_WERROR=ON
cmake --build build/sanitize -j"$jobs"
# Any sanitizer report ends the test that made it, and so fails the run.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSAVANE_FUZZ=ON -DTESSAVANE_TESTS=OFF -DTESSAVANE_BENCH=OFF -DTESSAVANE_WERROR=ON
cmake --build build/fuzz -j"$jobs" --target plugin_fuzzer clap_fuzzer
# The seeds, then new inputs for at most a minute (the CLAP boundary: half a
# minute); any finding fails the run.
# Then every shipped input replayed alone must do what it did among the others.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/fuzz --output-on-failure -R plugin_fuzzer
# How many inputs the session tried, and how fast.
grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' build/fuzz/Testing/Temporary/LastTest.log
