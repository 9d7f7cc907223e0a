#!/usr/bin/env bash
# Cross-compiles the windows preset with mingw-w64, runs its tests under
# Wine in a prefix of the build tree's own (headless), builds the zip, and
# stops the Wine server it started, whatever the outcome.
set -euo pipefail
cd "$(dirname "$0")/.."
DEZARPLE_WINDOWS=1 scripts/install-deps.sh

build=build/windows
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all DISPLAY=
# Debian keeps the server and the loader out of PATH.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT

cmake --preset windows
cmake --build --preset windows
# One server for the whole run, up before the tests start several Wine
# processes at once: each would otherwise race to start its own, and a
# loser can sit until the test's time runs out.
"$wineserver" -p
"$wine" cmd /c exit > /dev/null 2>&1 || true
ctest --preset windows
(cd "$build" && cpack -G ZIP)
zip=$build/dezarple-$(sed -n 's/^project(dezarple VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-windows-x86_64.zip
listing=$(unzip -Z1 "$zip")
for file in dezarple.exe zarple.exe dezarple.txt zarple.txt README.txt LICENSE.txt; do
  grep -q "/$file\$" <<<"$listing" || { echo "$zip lacks $file" >&2; exit 1; }
done
# What Notepad opens has Windows line ends throughout.
for file in dezarple.txt zarple.txt README.txt LICENSE.txt; do
  lf_only=$(unzip -p "$zip" "*/$file" | grep -cv $'\r$' || true)
  [ "$lf_only" = 0 ] || { echo "$zip: $file has $lf_only lines without CR LF" >&2; exit 1; }
done
echo "$zip: $(wc -l <<<"$listing") files"
