#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (after scripts/build-windows.sh):
# the route and core unit tests, the Win32 layer's tests, and the ROM-monitor
# route end to end: the Linux simulator on a pseudo-terminal, Wine's COM7
# pointed at it, and verdane-cli.exe updating it (the same table of cases the
# Linux command line runs, in integration_port_route_tests).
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

failed=0
for t in win_route_tests win_platform_tests; do
  echo "== $t under Wine"
  wine "build-windows/bin/$t.exe" --gtest_brief=1 || failed=1
done

echo "== the ROM-monitor route through a COM port, Linux and Wine"
cmake --build build --target integration_port_route_tests verdane-cli verdane-sim verdane_sim_applets
build/bin/integration_port_route_tests --gtest_brief=1 || failed=1
exit $failed
