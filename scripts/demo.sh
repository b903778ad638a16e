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

# A sample image of 200,000 bytes.
head -c 200000 /dev/urandom > "$work/sample.bin"
cp "$work/sample.bin" "$work/sample.hex"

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
