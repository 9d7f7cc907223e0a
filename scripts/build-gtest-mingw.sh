#!/usr/bin/env bash
# Builds GoogleTest from Debian's source package (/usr/src/googletest) with
# the mingw-w64 cross compiler and installs it into BUILD_DIR/gtest-mingw,
# where the windows preset's toolchain finds it. Does nothing when it is
# there already.
set -euo pipefail
build_dir=${1:?build directory}
prefix=$build_dir/gtest-mingw
[ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] && exit 0
source=/usr/src/googletest
[ -d "$source" ] || { echo "no $source: install the googletest package" >&2; exit 1; }
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/toolchain-mingw.cmake
work=$build_dir/gtest-mingw-build
cmake -S "$source" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >/dev/null
cmake --build "$work" -j "${JOBS:-6}" >/dev/null
cmake --install "$work" >/dev/null
echo "GoogleTest for mingw in $prefix"
