#!/usr/bin/env bash
# The Debian package as a packager and a user meet it: cpack makes it from a
# built tree, lintian judges it (an error or a warning fails; its notes are
# shown, and explained in the README's packaging paragraph), its files and fields are
# what a host and apt expect, and dpkg installs it into a throw-away root and
# removes it again without a trace. The tools and the bundle are run from the
# unpacked package, so what was stripped and packed still works.
#   usage: deb_check.sh BUILD_TREE
set -euo pipefail
build=$(cd "$1" && pwd)
uri=https://harlomind.org/harlomind/velmoraset/plugins/tessavane
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log" >&2; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$scratch/out/tessavane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: cpack made no $(basename "$deb")" >&2; ls "$scratch/out" >&2; exit 1; }
echo "package: $(basename "$deb")"

echo "lintian:"
lintian --display-info --fail-on error,warning "$deb" || fail "lintian reports an error or a warning"

# Fields: the project's version, dependencies that dpkg-shlibdeps read from
# the binaries (the C library, and the libraries the tools and the window
# link), the project's maintainer.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tessavane ] || fail "the package is called $(field Package)"
[ "$(field Version)" = "$version" ] || fail "the package's version $(field Version) is not the project's $version"
[ "$(field Maintainer)" = "Harlomind Velmoraset <tessavane@harlomind.org>" ] ||
  fail "the maintainer is $(field Maintainer)"
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 liblilv-0-0 libsndfile1 libsmf0 libcairo2 libx11-6; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends has no $library"
done

# Files: the bundle where hosts look for system-wide LV2 plug-ins, the CLAP
# plug-in where CLAP hosts look and the VST3 bundle where VST3 hosts look
# (each when one was built), the tools with their
# manual pages, the documentation; nothing anywhere else.
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/files"
expected=(
  /usr/lib/lv2/tessavane.lv2/manifest.ttl /usr/lib/lv2/tessavane.lv2/tessavane.ttl
  /usr/lib/lv2/tessavane.lv2/presets.ttl /usr/lib/lv2/tessavane.lv2/tessavane.so
  /usr/lib/lv2/tessavane.lv2/tessavane_ui.so
  /usr/bin/tessavane-render /usr/bin/tessavane-chords
  /usr/share/man/man1/tessavane-render.1.gz /usr/share/man/man1/tessavane-chords.1.gz
  /usr/share/doc/tessavane/copyright /usr/share/doc/tessavane/changelog.gz /usr/share/doc/tessavane/README.md
)
[ ! -e "$build/clap/tessavane.clap" ] || expected+=(/usr/lib/clap/tessavane.clap)
vst3_module=tessavane.vst3/Contents/x86_64-linux/tessavane.so
[ ! -e "$build/vst3/$vst3_module" ] || expected+=("/usr/lib/vst3/$vst3_module")
for file in "${expected[@]}"; do
  grep -qxF "$file" "$scratch/files" || fail "the package has no $file"
done
stray=$(grep -vE '^/(|usr/?|usr/(lib|share|share/man|share/doc)/?|usr/lib/lv2/?|usr/lib/lv2/tessavane\.lv2/.*|usr/lib/clap/.*|usr/lib/vst3/?|usr/lib/vst3/tessavane\.vst3/.*|usr/bin/.*|usr/share/man/man1/.*|usr/share/doc/tessavane/.*)$' \
  "$scratch/files" || true)
[ -z "$stray" ] || fail "the package holds files elsewhere: $stray"

# Installed into a root of its own (the libraries it depends on are the
# build machine's, so dpkg is told not to look for them there), then run
# from there: lv2ls finds the bundle, the tools answer, man shows their
# pages. The package has no maintainer scripts to run there; dpkg still
# wants the system programs it would run them with on PATH.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_in_root() { PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --force-not-root --force-depends "$@"; }
dpkg_in_root --install "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg cannot install the package"; }
for file in "${expected[@]}"; do
  [ -e "$root$file" ] || fail "installed, the package left out $file"
done
env -u LV2_PATH LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -qxF "$uri" || fail "lv2ls does not find the installed bundle"
LV2_PATH="$root/usr/lib/lv2" "$root/usr/bin/tessavane-render" --list-presets | grep -qxF "Comb chord pad" ||
  fail "the installed tessavane-render lists no presets of the installed bundle"
"$root/usr/bin/tessavane-chords" "$scratch/chords.mid" 0:A3,C4,E4 && [ -s "$scratch/chords.mid" ] ||
  fail "the installed tessavane-chords writes no MIDI file"
for tool in tessavane-render tessavane-chords; do
  "$root/usr/bin/$tool" --help | grep -q "^Usage: $tool" || fail "$tool --help does not show its usage"
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$tool.1.gz" 2>/dev/null | grep -q "^ *$tool - " ||
    fail "man shows no page for $tool"
done
dpkg_in_root --purge tessavane >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg cannot remove the package"; }
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" -not -path "$root/var/lib/dpkg*")
[ -z "$left" ] || fail "removing the package leaves behind: $left"

[ "$failures" -eq 0 ] && echo "package checks passed"
exit "$failures"
