#!/usr/bin/env bash
# The install paths a user and a packager take, checked the way a host sees
# them: lv2ls (lilv, as jalv and Ardour use it) must find the plug-in by its
# URI where each install put it, with LV2_PATH unset for the user's install,
# and must no longer find it once it is removed. Runs against a scratch
# HOME, never the real one.
#   usage: install_check.sh CMAKE BUILD_TREE SOURCE_TREE
set -euo pipefail
cmake=$1
build=$2
source=$3
uri=https://harlomind.org/harlomind/velmoraset/plugins/tessavane
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# lv2ls as a host started by that user sees it: only HOME, no LV2_PATH.
found_by_host() { # home, [LV2_PATH]
  local search=()
  [ -z "${2:-}" ] || search=(LV2_PATH="$2")
  env -u LV2_PATH HOME="$1" "${search[@]}" lv2ls | grep -qxF "$uri"
}

tree=$scratch/tree
"$cmake" --install "$build" --prefix "$tree" >/dev/null

# The user's install: the bundle into ~/.lv2 with every file the bundle has,
# found without LV2_PATH; no CLAP folder unless a CLAP plug-in was built.
home=$scratch/home
mkdir -p "$home"
HOME=$home bash "$source/tools/install.sh" "$tree" >"$scratch/install.out"
for file in manifest.ttl tessavane.ttl presets.ttl tessavane.so tessavane_ui.so; do
  [ -f "$home/.lv2/tessavane.lv2/$file" ] || fail "the user's bundle has no $file"
done
found_by_host "$home" || fail "lv2ls does not find the plug-in in ~/.lv2"
grep -qF "installed: $home/.lv2/tessavane.lv2" "$scratch/install.out" || fail "install does not say where the bundle went"
grep -qF "tools/uninstall.sh" "$scratch/install.out" || fail "install does not say how to remove it"
if [ ! -e "$tree/lib/clap/tessavane.clap" ]; then
  [ ! -e "$home/.clap" ] || fail "a CLAP folder was made without a CLAP plug-in"
  # Where the build makes one, it goes to ~/.clap beside the bundle.
  mkdir -p "$tree/lib/clap"
  echo "a CLAP plug-in" >"$tree/lib/clap/tessavane.clap"
fi
# Installing again replaces the earlier install, and takes the CLAP plug-in.
echo stale >"$home/.lv2/tessavane.lv2/stale.ttl"
HOME=$home bash "$source/tools/install.sh" "$tree" >"$scratch/install.out"
[ ! -e "$home/.lv2/tessavane.lv2/stale.ttl" ] || fail "a second install keeps files of the first"
cmp -s "$tree/lib/clap/tessavane.clap" "$home/.clap/tessavane.clap" || fail "the CLAP plug-in is not in ~/.clap"
grep -qF "installed: $home/.clap/tessavane.clap" "$scratch/install.out" || fail "install does not say where the CLAP plug-in went"
# The VST3 bundle goes to ~/.vst3 whole, its module where hosts look in it.
vst3_module=tessavane.vst3/Contents/x86_64-linux/tessavane.so
if [ -e "$tree/lib/vst3/$vst3_module" ]; then
  cmp -s "$tree/lib/vst3/$vst3_module" "$home/.vst3/$vst3_module" || fail "the VST3 bundle is not in ~/.vst3"
  grep -qF "installed: $home/.vst3/tessavane.vst3" "$scratch/install.out" || fail "install does not say where the VST3 bundle went"
fi

# Removing it takes both away; a second removal finds nothing and succeeds.
HOME=$home bash "$source/tools/uninstall.sh" >/dev/null
if [ -e "$home/.lv2/tessavane.lv2" ] || [ -e "$home/.clap/tessavane.clap" ] || [ -e "$home/.vst3/tessavane.vst3" ]; then
  fail "uninstall leaves files behind"
fi
! found_by_host "$home" || fail "lv2ls still finds the plug-in after uninstall"
HOME=$home bash "$source/tools/uninstall.sh" | grep -q "nothing to remove" || fail "a second uninstall does not say there was nothing"

# Without an install tree there is nothing to install: it says so and fails.
if HOME=$home bash "$source/tools/install.sh" "$scratch/empty" 2>/dev/null; then
  fail "install succeeds without a bundle"
fi

# A packager's staged install: PREFIX/lib/lv2 under DESTDIR, the tools in
# PREFIX/bin with their manual pages, the documentation, and uninstall
# --prefix takes them all away again.
DESTDIR=$scratch/stage "$cmake" --install "$build" --prefix /usr >/dev/null
prefix=$scratch/stage/usr
for tool in tessavane-render tessavane-chords; do
  [ -x "$prefix/bin/$tool" ] || fail "the staged install has no $tool"
  [ -f "$prefix/share/man/man1/$tool.1.gz" ] || fail "the staged install has no manual page for $tool"
done
for file in README.md copyright changelog.gz; do
  [ -f "$prefix/share/doc/tessavane/$file" ] || fail "the staged install's documentation has no $file"
done
found_by_host "$scratch/nobody" "$prefix/lib/lv2" || fail "lv2ls does not find the staged bundle"
if [ -e "$build/vst3/$vst3_module" ]; then
  [ -f "$prefix/lib/vst3/$vst3_module" ] || fail "the staged install has no VST3 bundle in PREFIX/lib/vst3"
fi
bash "$source/tools/uninstall.sh" --prefix "$prefix" >/dev/null
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "uninstall --prefix leaves files behind: $left"

[ "$failures" -eq 0 ] && echo "install checks passed"
exit "$failures"
