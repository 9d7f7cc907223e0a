#!/usr/bin/env bash
# check_deb_contents.sh CPACK BUILD_DIR VERSION WITH_ZARPLE
# Builds the Debian package of BUILD_DIR with CPack into a fresh directory,
# checks its control fields and its file list, then unpacks it (no root, no
# install) and runs the programs it holds.
set -euo pipefail

cpack=$1
build=$2
version=$3
with_zarple=$4
here=$(cd "$(dirname "$0")" && pwd)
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
for library in libc6 libstdc++6; do
  field Depends | tr ',' '\n' | awk '{print $1}' | grep -qxF "$library" || fail "Depends lacks $library: $(field Depends)"
done
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long text"

# Files only where a Unix tool puts them, all owned by root.
expected="./usr/bin/dezarple
./usr/share/man/man1/dezarple.1"
if [ "$with_zarple" = 1 ]; then
  expected="$expected
./usr/bin/zarple
./usr/share/man/man1/zarple.1"
fi
dpkg-deb --contents "$deb" >"$work/contents"
actual=$(awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort)
[ "$actual" = "$(sort <<<"$expected")" ] || fail "package files:
$actual
expected:
$expected"
! awk '$2 != "root/root"' "$work/contents" | grep . || fail "files not owned by root"

dpkg-deb -x "$deb" "$work/root"
if command -v file >/dev/null; then
  file "$work/root/usr/bin/dezarple" | grep -q ', stripped' || fail "dezarple is not stripped"
fi
"$here/check_programs.sh" "$work/root/usr/bin" "$version"
# The pages are the configured ones, which the manual page test checks.
for page in "$work/root/usr"/share/man/man1/*.1; do
  cmp "$build/man/$(basename "$page")" "$page" || fail "$page differs from the built page"
done
echo "$(basename "$deb"): ok"
