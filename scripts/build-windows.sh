#!/usr/bin/env bash
# Cross-compiles the Windows programs (verdane, the dialog; verdane-cli; the
# test programs) with Debian's mingw-w64 into build-windows/bin/, with our
# applets (ARM code, the same on both systems) under tcl_lib/ beside them, and
# writes the installer build-windows/verdane-<version>-setup.exe with NSIS.
# Works from a fresh clone.
#   scripts/build-windows.sh            build
#   scripts/build-windows.sh --test     build, then the Wine tests (which also
#                                       build the native simulator in build/)
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "== $1 ($(date +%T))"; }

# Only this script needs the cross compilers, NSIS and Wine; the normal build does not.
packages=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev gcc-arm-none-eabi nsis wine wine64 googletest
  libcli11-dev nlohmann-json3-dev cmake ninja-build ccache librsvg2-bin icoutils xvfb xauth
  fonts-wqy-microhei x11-utils)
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
step "the Windows programs, the applets and the installer ($out/)"
# CLI11 is headers only, but its folder must come without the rest of
# /usr/include, whose glibc headers would shadow mingw-w64's. A link, not a
# copy: the headers keep their times, so nothing recompiles for them.
mkdir -p "$out/deps/include"
for lib in CLI nlohmann; do
  if [ "$(readlink "$out/deps/include/$lib" 2>/dev/null)" != "/usr/include/$lib" ]; then
    rm -rf "$out/deps/include/$lib"
    ln -s "/usr/include/$lib" "$out/deps/include/$lib"
  fi
done

# The applets come from this build too (applets/, with arm-none-eabi-gcc):
# the configure step fails without their compiler, so no program leaves
# here without them.
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DVERDANE_CLI11_INCLUDE="$PWD/$out/deps/include" \
  -DVERDANE_JSON_INCLUDE="$PWD/$out/deps/include" \
  -DVERDANE_GTEST_SOURCE=/usr/src/googletest \
  -DVERDANE_BENCH=OFF
cmake --build "$out"

if [ "${1:-}" = "--test" ]; then
  exec scripts/test-windows.sh
fi
