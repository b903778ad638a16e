#!/usr/bin/env bash
# Renders the update dialog to a PNG under Xvfb.
#   scripts/screenshot.sh [OUT.png]             the dialog with no printer
#   scripts/screenshot.sh --updating [OUT.png]  the dialog in the middle of an
#       update of a simulated SAM4S4: the file is chosen and the update started
#       with the dialog's own keys (Alt+O, the path, Enter, Alt+A)
#   scripts/screenshot.sh --windows [OUT.png]   the Windows build's dialog
#       (scripts/build-windows.sh) under Wine, with no printer
set -euo pipefail
cd "$(dirname "$0")/.."
updating=0
if [ "${1:-}" = "--updating" ]; then updating=1; shift; fi
if [ "${1:-}" = "--windows" ]; then
  shift
  out=$(realpath -m "${1:-docs/dialog-windows.png}")
  mkdir -p "$(dirname "$out")"
  export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i
  # Chinese glyphs need a Chinese locale: Wine then finds the CJK font.
  LANG=zh_CN.UTF-8 xvfb-run -a -s "-screen 0 800x300x24" bash -s "$out" <<'SCRIPT'
out=$1
wine build-windows/bin/verdane.exe &
for _ in $(seq 100); do
  id=$(xdotool search --name "针式打印机专用工具" 2>/dev/null | head -1) && [ -n "$id" ] && break
  sleep 0.2
done
sleep 1.5
import -window "${id:-root}" "$out"
wineserver -k
SCRIPT
  echo "screenshot: $out"
  exit 0
fi
out=$(realpath -m "${1:-docs/dialog.png}")
mkdir -p "$(dirname "$out")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
# Firmware that can start on the chip (stack pointer in SRAM, reset vector
# inside the image): the dialog refuses any other file.
{ printf '\000\020\000\040\001\001\100\000'; head -c 262136 /dev/urandom; } > "$work/firmware.bin"

xvfb-run -a -s "-screen 0 800x300x24" bash -s "$updating" "$out" "$work" <<'SCRIPT'
updating=$1; out=$2; work=$3
if [ "$updating" = 1 ]; then
  build/bin/verdane-sim --chip sam4s4 --timing -- build/bin/verdane &
else
  build/bin/verdane &
fi
pid=$!
title="针式打印机专用工具"
for _ in $(seq 50); do
  id=$(xdotool search --name "^$title\$" 2>/dev/null | head -1) && [ -n "$id" ] && break
  sleep 0.2
done
sleep 1.5
if [ "$updating" = 1 ] && [ -n "${id:-}" ]; then
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key alt+o
  sleep 1.5
  xdotool type --delay 5 "$work/firmware.bin"
  xdotool key Return
  sleep 1
  xdotool windowfocus "$id"
  xdotool key alt+a
  sleep 2
fi
import -window "${id:-root}" "$out"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
SCRIPT
echo "screenshot: $out"
