#!/usr/bin/env bash
# The VST3 module exports GetPluginFactory, ModuleEntry and ModuleExit and
# nothing else, and sits where hosts look for it inside its bundle.
set -euo pipefail
module=$1
case "$module" in
  */tessavane.vst3/Contents/*-linux/tessavane.so) ;;
  *) echo "not in a bundle's Contents/<arch>-linux folder: $module" >&2; exit 1 ;;
esac
exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVWu]$/ && $3 !~ /^(_edata|_end|__bss_start)$/ {print $3}' | sort | tr '\n' ' ')
expected="GetPluginFactory ModuleEntry ModuleExit "
if [ "$exported" != "$expected" ]; then
  echo "exports: $exported" >&2
  echo "expected: $expected" >&2
  exit 1
fi
echo "exports: $exported"
