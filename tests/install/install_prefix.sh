#!/usr/bin/env bash
# install_prefix.sh CMAKE BUILD_DIR VERSION WITH_ZARPLE
# cmake --install into a fresh prefix puts the programs in bin/ and their
# manual pages in share/man/man1/, nothing else, and the installed programs
# run.
set -euo pipefail

cmake=$1
build=$2
version=$3
with_zarple=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

expected="bin/dezarple
share/man/man1/dezarple.1"
if [ "$with_zarple" = 1 ]; then
  expected="$expected
bin/zarple
share/man/man1/zarple.1"
fi
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
[ "$actual" = "$(sort <<<"$expected")" ] || fail "installed files:
$actual
expected:
$expected"
for program in "$prefix"/bin/*; do
  [ -x "$program" ] || fail "$program is not executable"
done

"$here/check_programs.sh" "$prefix/bin" "$version"
# The pages are the configured ones, which the manual page test checks.
for page in "$prefix"/share/man/man1/*.1; do
  cmp "$build/man/$(basename "$page")" "$page" || fail "$page differs from the built page"
done
