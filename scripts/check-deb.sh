#!/usr/bin/env bash
# check-deb.sh [BUILD_DIR]
# Builds the Debian package from a release build (default build/package)
# made with Debian's build flags, checks it with lintian (any error or
# warning that the package's overrides do not name fails), installs it with
# dpkg -i, runs the installed programs and manual pages, removes it with
# dpkg -r and checks that nothing of it is left. Installs system-wide, so it
# needs root; the package must not be installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}

fail() { echo "FAIL: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' dezarple 2>/dev/null | grep -q ' installed$'; }

[ "$(id -u)" -eq 0 ] || fail "dpkg -i installs system-wide: run this as root"
! installed || fail "dezarple is installed already; remove it first with dpkg -r dezarple"
command -v lintian >/dev/null || fail "lintian is missing: scripts/install-deps.sh installs it"

echo "== release build and package in $build"
# The flags a Debian package is built with, hardening included; CMake reads
# no CPPFLAGS, so they go with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDEZARPLE_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j8 >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
out=$(mktemp -d)
cleanup() {
  if installed; then dpkg -r dezarple >/dev/null || true; fi
  rm -rf "$out"
}
trap cleanup EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb=$out/dezarple_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
files() { dpkg-deb --contents "$deb" | awk -v under="$1" '$1 !~ /^d/ && index($6, under) == 1 {print substr($6, 2)}'; }
programs=$(files ./usr/bin/)
pages=$(files ./usr/share/man/)
[ -n "$programs" ] && [ -n "$pages" ] || fail "the package holds no programs or no manual pages"

echo "== lintian $(basename "$deb")"
# Info tags are shown but pass; an override that no longer matches fails, so
# that the overrides file lists only what is there.
lintian --allow-root --display-info --fail-on error,warning "$deb" | tee "$out/lintian.log" ||
  fail "lintian reports errors or warnings"
! grep -E '(unused|mismatched)-override' "$out/lintian.log" >/dev/null ||
  fail "the lintian overrides name tags that lintian no longer gives"
echo "lintian: no error or warning"

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb"
installed || fail "dpkg does not report dezarple as installed"
[ "$(dpkg-query -W -f='${Version}' dezarple)" = "$version" ] || fail "installed version is not $version"
for program in $programs; do
  [ -x "$program" ] || fail "$program is not installed"
done
tests/install/check_programs.sh /usr/bin "$version"

# Slim images tell dpkg to leave manual pages out.
if grep -Eqs '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg is told to leave out /usr/share/man here: manual pages not checked"
else
  for page in $pages; do
    [ -f "$page" ] || fail "$page is not installed"
    name=$(basename "$page" .gz)
    name=${name%.*}
    if command -v man >/dev/null; then
      man -aw "$name" | grep -qxF "$page" || fail "man does not find $page"
      warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "man $name warns: $warnings"
    fi
  done
  echo "manual pages in /usr/share/man: ok"
fi

echo "== dpkg -r dezarple"
dpkg -r dezarple
! installed || fail "dpkg still reports dezarple as installed"
for file in $(files ./); do
  [ ! -e "$file" ] || fail "$file is left after dpkg -r"
done
echo "Debian package $(basename "$deb"): installs, runs and removes cleanly"
