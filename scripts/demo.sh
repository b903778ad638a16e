#!/usr/bin/env bash
# The main job: builds what is needed, then updates a simulated printer on
# each route through the command line and checks what arrived.
#   scripts/demo.sh            the command-line demo (no display needed)
#   scripts/demo.sh --dialog   the update dialog on a simulated SAM4S4 (needs a display)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target verdane verdane-cli verdane-sim verdane_applets

bin=build/bin
work=build/demo
rm -rf "$work" && mkdir -p "$work"

if [ "${1:-}" = "--dialog" ]; then
  echo "The dialog runs on a simulated SAM4S4 holding an old firmware (slowed to the real device's pace);"
  echo "our applets run as machine code on its emulated core."
  echo "Choose a .bin file (Alt+O), confirm (Alt+A), leave with Alt+X."
  exec "$bin/verdane-sim" --chip sam4s4 --old-firmware --timing --dump "$work/dialog" -- "$bin/verdane"
fi

# A sample image of 200,000 bytes that starts as firmware does (initial
# stack pointer 0x20001000 in SRAM, reset vector 0x00400101 in the image),
# and the same bytes as an Intel HEX file for the USB route.
{ printf '\000\020\000\040\001\001\100\000'; head -c 199992 /dev/urandom; } > "$work/sample.bin"
od -An -v -tx1 -w16 "$work/sample.bin" | awk '
  function hex(t) { return (index("0123456789abcdef", substr(t, 1, 1)) - 1) * 16 + index("0123456789abcdef", substr(t, 2, 1)) - 1 }
  { n = NF; line = sprintf("%02X%04X00", n, addr % 65536); sum = n + int(addr % 65536 / 256) + addr % 256
    for (i = 1; i <= NF; i++) { b = hex($i); line = line sprintf("%02X", b); sum += b }
    printf ":%s%02X\n", line, (256 - sum % 256) % 256; addr += n }
  END { print ":00000001FF" }' > "$work/sample.hex"

echo "== ROM-monitor route: a simulated SAM4S4 holding an old firmware, on an emulated USB serial port;"
echo "   our applets run as machine code on its emulated Cortex-M4"
"$bin/verdane-sim" --chip sam4s4 --old-firmware --dump "$work/sam4s4" -- "$bin/verdane-cli" flash "$work/sample.bin"
if cmp -s -n 200000 "$work/sam4s4/flash.bin" "$work/sample.bin" && grep -q '"gpnvm": \[false, true\]' "$work/sam4s4/state.json"; then
  echo "   the simulated flash holds the image and the chip boots from flash"
else
  echo "   MISMATCH: see $work/sam4s4/"; exit 1
fi

echo "== Direct USB route: a simulated USB update device 03EB:5730"
"$bin/verdane-sim" --usb --dump "$work/usb" -- "$bin/verdane-cli" flash "$work/sample.hex"
if cmp -s "$work/usb/received.bin" "$work/sample.hex"; then
  echo "   the device received the file unchanged"
else
  echo "   MISMATCH: see $work/usb/"; exit 1
fi
echo "Demo finished: both routes updated their simulated printer."
