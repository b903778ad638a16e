#!/usr/bin/env bash
# Renders the update dialog to a PNG under Xvfb.
#   scripts/screenshot.sh [OUT.png] [-- COMMAND PREFIX...]
# With a prefix (for instance "build/bin/verdane-sim --chip sam4s4 --"), the
# dialog runs under it, so it shows a simulated printer.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/dialog.png}
shift || true
[ "${1:-}" = "--" ] && shift
prefix=("$@")
delay=${SCREENSHOT_DELAY:-2}

mkdir -p "$(dirname "$out")"
export XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$(mktemp -d)}
xvfb-run -a -s "-screen 0 800x300x24" bash -c '
  delay=$1; out=$2; shift 2
  "$@" build/bin/verdane &
  pid=$!
  sleep "$delay"
  # The dialog by its window title; the whole screen if it cannot be found.
  id=$(xwininfo -root -tree | awk "/针式打印机专用工具/ {print \$1; exit}")
  import -window "${id:-root}" "$out"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$delay" "$out" "${prefix[@]}"
echo "screenshot: $out"
