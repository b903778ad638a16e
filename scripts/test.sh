#!/usr/bin/env bash
# Configures, builds and runs the whole test suite.
#   scripts/test.sh                      normal build in build/
#   VERDANE_SANITIZE=1 scripts/test.sh   AddressSanitizer+UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

build_dir=build
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${VERDANE_SANITIZE:-0}" = 1 ]; then
  build_dir=build-asan
  cmake_args+=(-DVERDANE_SANITIZE=ON -DVERDANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
if [ "${VERDANE_TSAN:-0}" = 1 ]; then
  build_dir=build-tsan
  cmake_args+=(-DVERDANE_TSAN=ON -DVERDANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
build_dir=${BUILD_DIR:-$build_dir}

cmake -S . -B "$build_dir" "${cmake_args[@]}"
cmake --build "$build_dir"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j2 ${CTEST_ARGS:-}
