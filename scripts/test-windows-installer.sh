#!/usr/bin/env bash
# The Windows installer under Wine (called by scripts/test-windows.sh, whose
# prefix and server it uses): a silent install (/S) puts exactly the listed
# files under Program Files, the installed verdane-cli.exe runs, and the
# silent uninstall removes every file, the Start-menu entry and the
# uninstall entry.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(verdane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup="build-windows/verdane-$version-setup.exe"
listed="build-windows/packaging/windows/installed-files.txt"
dir="$WINEPREFIX/drive_c/Program Files/Verdane"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/针式打印机专用工具.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Verdane'

fail() { echo "test-windows-installer: $*" >&2; exit 1; }

[ -f "$setup" ] || fail "no $setup (scripts/build-windows.sh writes it)"
rm -rf "$dir"
wine "$setup" /S || fail "the installer failed"

expected=$( (cat "$listed"; echo uninstall.exe) | sort)
installed=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the list:
$(diff <(echo "$expected") <(echo "$installed") || true)"
grep -qx 'verdane.exe' "$listed" || fail "the installer does not carry the dialog"
[ -f "$shortcut" ] || fail "no Start-menu entry"
wine reg query "$key" /v DisplayName >/dev/null 2>&1 || fail "no uninstall entry"

out=$(wine "C:\\Program Files\\Verdane\\verdane-cli.exe" --version) || fail "the installed program does not run"
[ "$(echo "$out" | tr -d '\r')" = "verdane-cli $version" ] || fail "the installed program says: $out"

# The uninstaller runs from a copy of itself and returns at once: wait for
# the folder to go.
wine "C:\\Program Files\\Verdane\\uninstall.exe" /S || fail "the uninstaller failed"
for _ in $(seq 120); do
  [ -e "$dir" ] || break
  sleep 0.5
done
[ ! -e "$dir" ] || fail "left behind: $(cd "$dir" && find . | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left"
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is left"; fi
echo "installed $(echo "$expected" | wc -l) files, ran verdane-cli.exe --version, removed them all"
