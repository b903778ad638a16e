#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (after scripts/build-windows.sh):
# the route and core unit tests, the Win32 layer's tests and the dialog
# (verdane.exe on a virtual display, in a Chinese locale, driven from outside
# and compared with the Linux build's layout; an update through it end to end,
# the printer found through the test seam); the ROM-monitor route end to
# end (the Linux simulator on a pseudo-terminal, Wine's COM port pointed at
# it); verdane-cli.exe as users meet it, with its devices found through the
# test seam (tests/support/WineSeam.h); and the installer as administrators
# use it (scripts/test-windows-installer.sh). Builds what it needs of the native build in build/ (the
# simulator and the Linux test programs) when it is not there.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build-windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
# Wine's server runs for the whole of the tests, started here so that its
# own chatter (thousands of lines of state when a pseudo-terminal closes)
# goes to a log file of its own, not into ours.
server_log="$PWD/build-windows/wineserver.log"
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -p >"$server_log" 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the Wine prefix"
  wineboot -i >>"$server_log" 2>&1
fi

step() { echo "== $1 ($(date +%T))"; }

# Everything under Wine on one virtual display, with Chinese fonts found
# through fontconfig (under C.UTF-8 Wine draws the dialog's texts as boxes):
# this script runs itself again there with --under-display (and a Wine
# server of its own, so that Wine's desktop belongs to that display).
if [ "${1:-}" = "--under-display" ]; then
  failed=0
  for t in win_route_tests win_platform_tests win_window_tests win_dialog_tests; do
    step "$t under Wine"
    wine "build-windows/bin/$t.exe" --gtest_brief=1 || failed=1
  done
  step "an update through the dialog, the printer found through the test seam"
  build/bin/integration_wine_dialog_tests --gtest_brief=1 || failed=1
  # On the display too: the installed dialog runs during some of its cases.
  step "the installer: silent installs and uninstalls, per user and for all users"
  scripts/test-windows-installer.sh || failed=1
  exit $failed
fi

failed=0
step "the native simulator and test programs (build/)"
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDANE_BENCH=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
fi
cmake --build build --target integration_port_route_tests integration_wine_cli_tests integration_wine_dialog_tests \
  verdane-cli verdane-sim \
  verdane_applets verdane_sim_applets dialog_geometry
# The Linux dialog's layout, which the Windows dialog must match.
QT_QPA_PLATFORM=offscreen build/bin/dialog_geometry > build-windows/bin/dialog-geometry-linux.txt

step "the unit, window-layer and dialog tests under Wine, on a virtual display"
LANG=zh_CN.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24" "$0" --under-display || failed=1
# Wine's desktop process belonged to that display, which is gone: a fresh
# server for the rest.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p >>"$server_log" 2>&1

step "the ROM-monitor route through a COM port, Linux and Wine"
build/bin/integration_port_route_tests --gtest_brief=1 || failed=1
step "verdane-cli.exe with devices found the Windows way"
build/bin/integration_wine_cli_tests --gtest_brief=1 || failed=1
exit $failed
