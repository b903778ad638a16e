#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (after scripts/build-windows.sh):
# the route and core unit tests, the Win32 layer's tests, the dialog
# (verdane.exe on a virtual display, in a Chinese locale, driven from outside
# and compared with the Linux build's layout), and the ROM-monitor route end
# to end: the Linux simulator on a pseudo-terminal, Wine's COM7 pointed at it,
# and verdane-cli.exe updating it (the same table of cases the Linux command
# line runs, in integration_port_route_tests).
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build-windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the Wine prefix"
  wineboot -i
fi
# The prefix's Wine server goes with the tests.
trap 'wineserver -k 2>/dev/null || true' EXIT

# Everything under Wine on one virtual display, with Chinese fonts found
# through fontconfig (under C.UTF-8 Wine draws the dialog's texts as boxes):
# this script runs itself again there with --under-display.
if [ "${1:-}" = "--under-display" ]; then
  failed=0
  for t in win_route_tests win_platform_tests win_window_tests win_dialog_tests; do
    echo "== $t under Wine"
    wine "build-windows/bin/$t.exe" --gtest_brief=1 || failed=1
  done
  exit $failed
fi

failed=0
# The native programs these tests compare with or start.
cmake --build build --target integration_port_route_tests verdane-cli verdane-sim verdane_sim_applets \
  dialog_geometry
QT_QPA_PLATFORM=offscreen build/bin/dialog_geometry > build-windows/bin/dialog-geometry-linux.txt

LANG=zh_CN.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24" "$0" --under-display || failed=1
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

echo "== the ROM-monitor route through a COM port, Linux and Wine"
build/bin/integration_port_route_tests --gtest_brief=1 || failed=1
exit $failed
