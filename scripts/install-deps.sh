#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing, benchmarking
# and packaging need, when any of them is missing.
set -euo pipefail

packages=(
  cmake make g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  tzdata groff-base man-db dpkg-dev file lintian
)
# The Windows build (scripts/test-windows.sh): the cross compiler and zlib
# for it, Wine to run its tests, GoogleTest's sources to build for it, and
# unzip to look into its zip.
if [ "${DEZARPLE_WINDOWS:-0}" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest unzip)
fi
# The page (scripts/build-page.sh, scripts/test-web.sh): the WebAssembly
# compiler, the browser its test drives, and npm for the test's one package
# when no npm is there already.
if [ "${DEZARPLE_WEB:-0}" = 1 ]; then
  packages+=(emscripten chromium unzip)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
