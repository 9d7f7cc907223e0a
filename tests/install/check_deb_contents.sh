#!/usr/bin/env bash
# check_deb_contents.sh CPACK BUILD_DIR VERSION WITH_ZARPLE
# Builds the Debian package of BUILD_DIR with CPack into a fresh directory,
# checks its control fields, its file list and modes, the compressed manual
# pages and changelog, the copyright file against LICENSE, then unpacks it
# (no root, no install) and runs the programs it holds.
set -euo pipefail

cpack=$1
build=$2
version=$3
with_zarple=$4
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, found ${#debs[@]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "dezarple_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = dezarple ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
for library in libc6 zlib1g; do
  field Depends | tr ',' '\n' | awk '{print $1}' | grep -qxF "$library" || fail "Depends lacks $library: $(field Depends)"
done
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long text"

# Files only where a Debian package puts them, all owned by root.
expected="./usr/bin/dezarple
./usr/share/doc/dezarple/changelog.gz
./usr/share/doc/dezarple/copyright
./usr/share/man/man1/dezarple.1.gz"
if [ "$with_zarple" = 1 ]; then
  expected="$expected
./usr/bin/zarple
./usr/share/man/man1/zarple.1.gz"
fi
dpkg-deb --contents "$deb" >"$work/contents"
actual=$(awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort)
[ "$actual" = "$(sort <<<"$expected")" ] || fail "package files:
$actual
expected:
$expected"
! awk '$2 != "root/root"' "$work/contents" | grep . || fail "files not owned by root"
# Programs and directories 0755, everything else 0644, whatever the umask.
! awk '{ want = $1 ~ /^d/ || $6 ~ /^\.\/usr\/bin\/[^\/]+$/ ? "rwxr-xr-x" : "rw-r--r--" }
       substr($1, 2) != want' "$work/contents" | grep . || fail "files or directories with the wrong mode"

dpkg-deb -x "$deb" "$work/root"
if command -v file >/dev/null; then
  file "$work/root/usr/bin/dezarple" | grep -q ', stripped' || fail "dezarple is not stripped"
fi
"$here/check_programs.sh" "$work/root/usr/bin" "$version"
# The pages are the configured ones, which the manual page test checks,
# compressed as Debian wants them: gzip -9n, no name and no time inside.
for page in "$work/root/usr"/share/man/man1/*.1.gz; do
  gzip -9n -c "$build/man/$(basename "$page" .gz)" | cmp - "$page" ||
    fail "$page is not the built page compressed with gzip -9n"
done
doc=$work/root/usr/share/doc/dezarple
gzip -9n -c "$source_dir/cmake/debian/changelog" | cmp - "$doc/changelog.gz" ||
  fail "changelog.gz is not cmake/debian/changelog compressed with gzip -9n"
# A new version needs its own entry at the top of the changelog.
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^dezarple ($version) " ||
  fail "the changelog's latest entry is not for $version: $(zcat "$doc/changelog.gz" | head -n 1)"

# The copyright file in the machine-readable format, with the holder and the
# licence text of LICENSE.
copyright=$doc/copyright
head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format: $(head -n 1 "$copyright")"
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "copyright does not name: $holder"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$work/licence"
# Its lines indented by one blank, a blank line as " ."; a line of white space
# alone would end the paragraph.
awk '/^License: Expat$/ { on = 1; next }
     on && !/^[ \t]/ { on = 0 }
     on { if ($0 == " .") print ""; else if ($0 ~ /^ .*[^ \t]/) print substr($0, 2); else print "(white space)" }' \
  "$copyright" >"$work/copyright-licence"
[ -s "$work/licence" ] && cmp "$work/licence" "$work/copyright-licence" ||
  fail "the licence text in copyright differs from LICENSE"
echo "$(basename "$deb"): ok"
