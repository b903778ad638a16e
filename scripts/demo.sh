#!/usr/bin/env bash
# The main job: build, then show the update dialog. Without a display it runs
# under Xvfb and writes a screenshot to docs/dialog.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target verdane

if [ -n "${DISPLAY:-}" ] && [ "${VERDANE_HEADLESS:-0}" != 1 ]; then
  exec build/bin/verdane
fi
scripts/screenshot.sh docs/dialog.png
