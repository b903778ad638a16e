#!/usr/bin/env bash
# Cross-compiles verdane (the dialog), verdane-cli and the Windows test
# programs with Debian's mingw-w64 into build-windows/bin/, with the applets
# under tcl_lib/ beside them (taken from the native build in build/, which
# builds them).
#   scripts/build-windows.sh            build
#   scripts/build-windows.sh --test     build, then run the Wine tests
set -euo pipefail
cd "$(dirname "$0")/.."

# Only this script needs the cross compiler and Wine; the normal build does not.
packages=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 googletest libcli11-dev nlohmann-json3-dev
  cmake ninja-build ccache librsvg2-bin icoutils xvfb xauth fonts-wqy-microhei)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-windows: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

out=build-windows
# CLI11 is headers only, but its folder must come without the rest of
# /usr/include, whose glibc headers would shadow mingw-w64's.
mkdir -p "$out/deps/include"
rm -rf "$out/deps/include/CLI"
cp -r /usr/include/CLI "$out/deps/include/CLI"
# The same for nlohmann/json (the window layer reads the dialog templates);
# copied only when it changed, so that nothing is rebuilt for it.
if ! diff -rq /usr/include/nlohmann "$out/deps/include/nlohmann" >/dev/null 2>&1; then
  rm -rf "$out/deps/include/nlohmann"
  cp -r /usr/include/nlohmann "$out/deps/include/nlohmann"
fi

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DVERDANE_CLI11_INCLUDE="$PWD/$out/deps/include" \
  -DVERDANE_JSON_INCLUDE="$PWD/$out/deps/include" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DVERDANE_GTEST_SOURCE=/usr/src/googletest \
  -DVERDANE_BENCH=OFF
cmake --build "$out"

# The applets, as the native build made them (the Windows programs look for
# them under tcl_lib/ beside themselves).
if [ -d build/bin/tcl_lib ]; then
  rm -rf "$out/bin/tcl_lib"
  cp -r build/bin/tcl_lib "$out/bin/tcl_lib"
else
  echo "build-windows: no build/bin/tcl_lib yet (build natively first); programs built without applets" >&2
fi

if [ "${1:-}" = "--test" ]; then
  exec scripts/test-windows.sh
fi
