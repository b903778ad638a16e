#!/usr/bin/env bash
# The Windows installer under Wine, as administrators use it (called by
# scripts/test-windows.sh on its virtual display, whose prefix and server it
# uses): refused before Windows 10; a silent install for all users into a
# folder given with /D, with the PATH entry, checked file by file, entry by
# entry (uninstall entry, App Paths, PATH, the Start-menu entry's target and
# working folder); a second install going where the first went and replacing
# it; install and uninstall refused, changing nothing, while verdane-cli.exe
# or the dialog runs (the dialog left running, its window showing our icon),
# silently and, with Retry and Cancel, interactively; the last page starting
# the dialog; a lower version refused over a higher one; the uninstall taking
# everything but the user's settings; the next install going to Program Files
# again; and a per-user install under the user's profile, removed with its
# settings.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(verdane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup="build-windows/verdane-$version-setup.exe"
listed="build-windows/packaging/windows/installed-files.txt"
product="针式打印机专用工具"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Verdane'
app_paths_key='Software\Microsoft\Windows\CurrentVersion\App Paths\verdane.exe'
environment_key='SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
# Wine's prefix says Windows 7 unless told otherwise, per program.
app_defaults="HKCU\\Software\\Wine\\AppDefaults\\$(basename "$setup")"

# A failure says what the installer's windows showed, if any are open.
fail() {
  echo "test-windows-installer: $*" >&2
  probe buttons "$product " >&2 || true
  exit 1
}
step() { echo "-- $1"; }
probe() { wine build-windows/bin/win_installer_probe.exe "$@"; }
unix_path() { winepath -u "$1" 2>/dev/null; }
# Runs the installer; its exit code.
install() { local rc=0; wine "$setup" "$@" >/dev/null || rc=$?; echo "$rc"; }
expect_value() {  # ROOT KEY NAME EXPECTED
  local got
  got=$(probe value "$1" "$2" "$3") || fail "no $1\\$2 $3"
  [ "$got" = "$4" ] || fail "$1\\$2 $3 is '$got', not '$4'"
}
expect_no_key() {  # ROOT KEY
  if probe value "$1" "$2" DisplayName >/dev/null 2>&1 || probe value "$1" "$2" "" >/dev/null 2>&1; then
    fail "$1\\$2 is left"
  fi
}
expect_files() {  # FOLDER: exactly the listed files and the uninstaller
  local expected installed
  expected=$( (cat "$listed"; echo uninstall.exe) | sort)
  installed=$(cd "$1" && find . -type f | sed 's|^\./||' | sort)
  [ "$installed" = "$expected" ] || fail "installed files in $1 differ from the list:
$(diff <(echo "$expected") <(echo "$installed") || true)"
}
# The uninstaller runs from a copy of itself and returns at once: wait for
# the folder and the entry to go.
wait_removed() {  # FOLDER ROOT
  for _ in $(seq 120); do
    if [ ! -e "$1" ] && ! probe value "$2" "$uninstall_key" DisplayName >/dev/null 2>&1; then return 0; fi
    sleep 0.5
  done
  fail "the uninstall left $1 or its entry: $(cd "$1" 2>/dev/null && find . | tr '\n' ' ')"
}
path_entries_named() {  # ROOT KEY FOLDER: how many PATH entries name it
  { probe value "$1" "$2" Path || true; } | tr ';' '\n' | grep -cixF "$3" || true
}

[ -f "$setup" ] || fail "no $setup (scripts/build-windows.sh writes it)"
[ -f build-windows/bin/win_installer_probe.exe ] || fail "no win_installer_probe.exe (scripts/build-windows.sh builds it)"

programs_win='C:\Program Files\Verdane'
programs_dir=$(unix_path "$programs_win")
tools_win='C:\Tools\Verdane'
tools_dir=$(unix_path "$tools_win")
common_shortcut="$(unix_path "$(probe folder common-programs)")/$product.lnk"
user_shortcut="$(unix_path "$(probe folder programs)")/$product.lnk"
settings="$(unix_path "$(probe folder appdata)")/verdane/verdane.ini"
# What an earlier run may have left.
for root in HKLM HKCU; do
  wine reg delete "$root\\$uninstall_key" /f >/dev/null 2>&1 || true
  wine reg delete "$root\\$app_paths_key" /f >/dev/null 2>&1 || true
done
rm -rf "$programs_dir" "$tools_dir" "$common_shortcut" "$user_shortcut" "$(dirname "$settings")"
for folder in "$programs_win" "$tools_win"; do
  wine build-windows/packaging/windows/path-entry.exe remove machine "$folder" || true
done
machine_path=$(probe value HKLM "$environment_key" Path)

step "refused before Windows 10"
wine reg add "$app_defaults" /v Version /d win7 /f >/dev/null 2>&1
[ "$(install /S)" = 2 ] || fail "installed on Windows 7"
[ ! -e "$programs_dir" ] || fail "Windows 7: files were installed"
expect_no_key HKLM "$uninstall_key"
wine reg add "$app_defaults" /v Version /d win10 /f >/dev/null 2>&1

step "for all users, into the folder given, with the PATH entry"
rc=$(install /S /AllUsers /AddToPath "/D=$tools_win")
[ "$rc" = 0 ] || fail "the install failed ($rc)"
expect_files "$tools_dir"
[ ! -e "$programs_dir" ] || fail "files went to Program Files too"
expect_value HKLM "$uninstall_key" DisplayName "$product"
expect_value HKLM "$uninstall_key" DisplayVersion "$version"
expect_value HKLM "$uninstall_key" Publisher "The verdane developers"
expect_value HKLM "$uninstall_key" DisplayIcon "$tools_win\\verdane.exe,0"
expect_value HKLM "$uninstall_key" InstallLocation "$tools_win"
expect_value HKLM "$uninstall_key" UninstallString "\"$tools_win\\uninstall.exe\" /AllUsers"
expect_value HKLM "$uninstall_key" QuietUninstallString "\"$tools_win\\uninstall.exe\" /AllUsers /S"
size=$(probe value HKLM "$uninstall_key" EstimatedSize)
kib=$(du -sk "$tools_dir" | cut -f1)
[ "$size" -ge $((kib * 9 / 10)) ] && [ "$size" -le $((kib * 11 / 10)) ] || fail "EstimatedSize $size KiB for $kib KiB"
expect_value HKLM "$app_paths_key" "" "$tools_win\\verdane.exe"
expect_value HKLM "$app_paths_key" Path "$tools_win"
[ -f "$common_shortcut" ] || fail "no Start-menu entry for all users"
shortcut=$(probe shortcut "$(winepath -w "$common_shortcut" 2>/dev/null)")
[ "$shortcut" = "$tools_win\\verdane.exe
%USERPROFILE%\\Documents" ] || fail "the Start-menu entry: $shortcut"
[ "$(path_entries_named HKLM "$environment_key" "$tools_win")" = 1 ] || fail "PATH: $(probe value HKLM "$environment_key" Path)"
[ "$(probe value HKLM "$environment_key" Path)" = "$machine_path;$tools_win" ] || fail "the other PATH entries changed"
out=$(wine "$tools_win\\verdane-cli.exe" --version) || fail "the installed program does not run"
[ "$(echo "$out" | tr -d '\r')" = "verdane-cli $version" ] || fail "the installed program says: $out"

step "refused while verdane-cli.exe runs; then a second install replaces the first where it is"
image=$(mktemp --suffix=.bin)
head -c 4096 /dev/zero > "$image"
wine "$tools_win\\verdane-cli.exe" flash "$(winepath -w "$image" 2>/dev/null)" --wait 300 --quiet >/dev/null 2>&1 &
cli=$!
probe in-use "$tools_win\\verdane-cli.exe" 60 || fail "verdane-cli.exe did not start"
echo old > "$tools_dir/verdane.exe"
[ "$(install /S)" = 2 ] || fail "installed while verdane-cli.exe runs"
[ "$(cat "$tools_dir/verdane.exe")" = old ] || fail "the refused install changed the files"
kill "$cli"
wait "$cli" 2>/dev/null || true
rm -f "$image"
[ "$(install /S)" = 0 ] || fail "the second install failed"
cmp -s "$tools_dir/verdane.exe" build-windows/bin/verdane.exe || fail "the second install did not replace verdane.exe"
[ ! -e "$programs_dir" ] || fail "the second install went to Program Files"
expect_files "$tools_dir"
[ "$(path_entries_named HKLM "$environment_key" "$tools_win")" = 1 ] || fail "PATH after the second install: $(probe value HKLM "$environment_key" Path)"

step "the dialog running: install and uninstall refuse and leave it running"
(cd / && exec wine "$tools_win\\verdane.exe") >/dev/null 2>&1 &
dialog=$!
probe dialog-shown 60 || fail "the installed dialog did not show"
# The window's icons, as Wine hands them to the desktop: the small one is
# there only when the program gave the window its icons.
window=$(xwininfo -root -tree | grep -F "\"$product\"" | awk '{print $1}' | head -n 1)
icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[ "$icons" = "Icon (16 x 16) Icon (32 x 32) " ] || fail "the dialog's window icons: $icons"
echo old > "$tools_dir/verdane-cli.exe"
[ "$(install /S)" = 2 ] || fail "installed while the dialog runs"
[ "$(cat "$tools_dir/verdane-cli.exe")" = old ] || fail "the refused install changed the files"
rc=0
wine "$tools_win\\uninstall.exe" /S "_?=$tools_win" || rc=$?
[ "$rc" = 2 ] || fail "the uninstall while the dialog runs ended with $rc"
[ -f "$tools_dir/verdane.exe" ] && [ -f "$tools_dir/tcl_lib/at91sam4s4-ek/applet-flash-sam4s4.bin" ] || fail "the refused uninstall removed files"
[ -f "$common_shortcut" ] || fail "the refused uninstall removed the Start-menu entry"
expect_value HKLM "$uninstall_key" DisplayName "$product"
probe dialog-shown 1 || fail "the dialog did not stay"

step "interactively: a box asks to close the dialog; Cancel changes nothing, Retry goes on once it has ended"
wine "$tools_win\\uninstall.exe" "_?=$tools_win" >/dev/null 2>&1 &
uninstaller=$!
probe press "$product " "卸载(&U)" 60 || fail "no uninstall page"
text=$(probe box 60) || fail "no box while the dialog runs"
[[ "$text" == *"正在运行"* ]] || fail "the uninstaller's box says: $text"
probe box-press 2 30 || fail "the box did not close on Cancel"
# Stopped: it offers only to be cancelled.
probe press "$product " "取消(&C)" 60 || fail "the uninstaller did not offer to end after Cancel"
rc=0
wait "$uninstaller" || rc=$?
[ "$rc" = 2 ] || fail "the cancelled uninstall ended with $rc"
[ -f "$tools_dir/verdane.exe" ] && [ -f "$common_shortcut" ] || fail "the cancelled uninstall removed files"
expect_value HKLM "$uninstall_key" DisplayName "$product"
probe dialog-shown 1 || fail "the dialog did not stay"
wine "$setup" >/dev/null 2>&1 &
installer=$!
probe press "$product " "下一步(&N) >" 60 || fail "no page for the kind of install"
# The folder page is skipped: the install goes where the last one is.
probe press "$product " "安装(&I)" 60 || fail "no page of options"
text=$(probe box 60) || fail "no box while the dialog runs"
[[ "$text" == *"正在运行"* ]] || fail "the installer's box says: $text"
[ "$(cat "$tools_dir/verdane-cli.exe")" = old ] || fail "files changed while the box was open"
probe dialog-exit 30 || fail "the dialog did not end on 退出"
wait "$dialog" 2>/dev/null || true
probe box-press 4 30 || fail "the box did not close on Retry"

step "the last page starts the dialog"
probe press "$product " "完成(&F)" 120 || fail "the install did not finish"
rc=0
wait "$installer" || rc=$?
[ "$rc" = 0 ] || fail "the install after Retry ended with $rc"
cmp -s "$tools_dir/verdane-cli.exe" build-windows/bin/verdane-cli.exe || fail "verdane-cli.exe was not replaced"
probe dialog-shown 60 || fail "the last page did not start the dialog"
probe dialog-exit 30 || fail "the dialog started by the last page did not end on 退出"

step "a lower version over a higher one is refused"
wine reg add "HKLM\\$uninstall_key" /v DisplayVersion /d 99.0.0 /f >/dev/null 2>&1
echo old > "$tools_dir/verdane-cli.exe"
[ "$(install /S)" = 2 ] || fail "installed over version 99.0.0"
[ "$(cat "$tools_dir/verdane-cli.exe")" = old ] || fail "the refused install changed the files"
expect_value HKLM "$uninstall_key" DisplayVersion 99.0.0
wine reg add "HKLM\\$uninstall_key" /v DisplayVersion /d "$version" /f >/dev/null 2>&1
[ "$(install /S)" = 0 ] || fail "the same version did not install again"

step "the uninstall takes everything but the user's settings"
mkdir -p "$(dirname "$settings")"
printf '[Firmware Directory]\r\nPath=C:\\\r\n' > "$settings"
wine "$(probe value HKLM "$uninstall_key" QuietUninstallString | sed 's/^"\([^"]*\)".*/\1/')" /AllUsers /S
wait_removed "$tools_dir" HKLM
[ ! -e "$common_shortcut" ] || fail "the Start-menu entry is left"
expect_no_key HKLM "$app_paths_key"
[ "$(probe value HKLM "$environment_key" Path)" = "$machine_path" ] || fail "PATH after the uninstall: $(probe value HKLM "$environment_key" Path)"
[ -f "$settings" ] || fail "the silent uninstall removed the user's settings"

step "the next install for all users goes to Program Files"
[ "$(install /S)" = 0 ] || fail "the install failed"
expect_files "$programs_dir"
[ "$(path_entries_named HKLM "$environment_key" "$programs_win")" = 0 ] || fail "a PATH entry nobody asked for"
wine "$programs_win\\uninstall.exe" /S
wait_removed "$programs_dir" HKLM

step "for the current user only, under the profile, removed with the settings"
# The system's folder for per-user programs, or where the installer falls
# back to when it has none (Wine has none).
user_programs=$(probe folder user-programs) || user_programs="$(probe folder local-appdata)\\Programs"
user_win="$user_programs\\Verdane"
user_dir=$(unix_path "$user_win")
[ "$(install /S /CurrentUser)" = 0 ] || fail "the per-user install failed"
expect_files "$user_dir"
[ ! -e "$programs_dir" ] || fail "the per-user install wrote to Program Files"
expect_no_key HKLM "$uninstall_key"
expect_no_key HKLM "$app_paths_key"
expect_value HKCU "$uninstall_key" DisplayName "$product"
expect_value HKCU "$uninstall_key" InstallLocation "$user_win"
expect_value HKCU "$uninstall_key" QuietUninstallString "\"$user_win\\uninstall.exe\" /CurrentUser /S"
expect_value HKCU "$app_paths_key" "" "$user_win\\verdane.exe"
[ ! -e "$common_shortcut" ] || fail "the per-user install made an entry for all users"
shortcut=$(probe shortcut "$(winepath -w "$user_shortcut" 2>/dev/null)") || fail "no Start-menu entry for the user"
[ "$shortcut" = "$user_win\\verdane.exe
$(probe folder documents)" ] || fail "the user's Start-menu entry: $shortcut"
# Started from its folder without the kind of install, as a user might: it
# finds its own install by the folder.
wine "$user_win\\uninstall.exe" /S /RemoveSettings
wait_removed "$user_dir" HKCU
[ ! -e "$user_shortcut" ] || fail "the user's Start-menu entry is left"
expect_no_key HKCU "$app_paths_key"
[ ! -e "$(dirname "$settings")" ] || fail "/RemoveSettings left the settings"

wine reg delete "$app_defaults" /f >/dev/null 2>&1 || true
echo "installed, upgraded, refused and removed as administrators expect; $(wc -l < "$listed") files each time"
