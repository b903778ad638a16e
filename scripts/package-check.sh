#!/usr/bin/env bash
# Builds the Debian packages and checks them as a user would meet them:
# lintian, the desktop entry and AppStream metainfo validators, what each
# package holds, then installs both on this machine, runs the installed
# programs (as a normal user too), removes them and checks that nothing is
# left behind. Runs as root (CI) or with sudo.
#   scripts/package-check.sh            packages from build/
#   BUILD_DIR=dir scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

build_dir=${BUILD_DIR:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Wait for another apt or dpkg run rather than fail on its lock.
APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600)
work=$(mktemp -d)
# A home of its own for the unprivileged user (mktemp's folders are closed to it).
nobody_home=$(mktemp -d)
$SUDO chown nobody:nogroup "$nobody_home"
trap 'rm -rf "$work"; $SUDO rm -rf "$nobody_home"' EXIT

fail() { echo "package-check: $*" >&2; exit 1; }
step() { echo "== $*"; }

build_packages() {
  step "building the packages in $build_dir"
  [ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  rm -f "$build_dir"/*.deb
  cmake --build "$build_dir" --target package
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
  deb=$build_dir/verdane_${version}_$(dpkg --print-architecture).deb
  sim_deb=$build_dir/verdane-sim_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] && [ -f "$sim_deb" ] || fail "the package build wrote no $deb and $sim_deb"
}

# The changelog and the metainfo record releases by hand; their newest entry
# must be the version the build gives the programs.
check_release_notes() {
  step "release notes name version $version"
  local changelog metainfo
  changelog=$(sed -n '1s/^verdane (\([^)]*\)).*/\1/p' packaging/debian/changelog)
  metainfo=$(grep -m1 -o '<release version="[^"]*"' res/org.verdane.Verdane.metainfo.xml | cut -d'"' -f2)
  [ "$changelog" = "$version" ] || fail "packaging/debian/changelog starts with $changelog, not $version"
  [ "$metainfo" = "$version" ] || fail "the metainfo's newest release is $metainfo, not $version"
}

check_contents() {
  step "package contents"
  dpkg-deb -x "$deb" "$work/verdane"
  dpkg-deb -x "$sim_deb" "$work/sim"
  local path
  for path in usr/bin/verdane usr/bin/verdane-cli usr/lib/udev/rules.d/60-verdane.rules \
      usr/share/applications/org.verdane.Verdane.desktop \
      usr/share/icons/hicolor/scalable/apps/org.verdane.Verdane.svg \
      usr/share/metainfo/org.verdane.Verdane.metainfo.xml \
      usr/share/man/man1/verdane.1.gz usr/share/man/man1/verdane-cli.1.gz \
      usr/share/doc/verdane/copyright usr/share/doc/verdane/changelog.gz; do
    [ -f "$work/verdane/$path" ] || fail "verdane lacks /$path"
  done
  for path in usr/bin/verdane-sim usr/share/man/man1/verdane-sim.1.gz \
      usr/share/doc/verdane-sim/copyright usr/share/doc/verdane-sim/changelog.gz; do
    [ -f "$work/sim/$path" ] || fail "verdane-sim lacks /$path"
  done
  [ ! -e "$work/verdane/usr/bin/verdane-sim" ] || fail "verdane holds the simulator"
  [ ! -e "$work/verdane/etc" ] || fail "verdane installs into /etc"
  check_applets
}

# Our applets when the build makes them, twelve of them; never the
# simulator's stand-ins, which carry its tag and are inert on a real chip.
check_applets() {
  local count=0
  if [ -d "$work/verdane/usr/share/verdane/tcl_lib" ]; then
    count=$(find "$work/verdane/usr/share/verdane/tcl_lib" -path '*/at91sam*-ek/applet-*.bin' -type f | wc -l)
    ! grep -rlq 'VERDANE-SIM-APPLET' "$work/verdane/usr/share/verdane/tcl_lib" ||
      fail "the simulator's applet stand-ins are in the package"
  fi
  if [ -f applets/CMakeLists.txt ]; then
    [ "$count" -eq 12 ] || fail "verdane holds $count applets, not 12"
  else
    [ "$count" -eq 0 ] || fail "verdane holds applets, but the project builds none"
  fi
}

run_validators() {
  step "lintian"
  lintian --fail-on error,warning "$deb" "$sim_deb"
  step "desktop-file-validate"
  desktop-file-validate "$work/verdane/usr/share/applications/org.verdane.Verdane.desktop"
  step "appstreamcli validate"
  appstreamcli validate --no-net "$work/verdane/usr/share/metainfo/org.verdane.Verdane.metainfo.xml"
}

# Every path the packages bring that this machine did not have before.
new_paths() {
  local list=$1
  : >"$list"
  local path
  for path in $(for package in "$deb" "$sim_deb"; do dpkg-deb --fsys-tarfile "$package" | tar -t; done |
      sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort -u); do
    [ -e "$path" ] || echo "$path" >>"$list"
  done
  echo "$(wc -l <"$list") paths new to this machine"
}

install_packages() {
  step "installing both packages"
  if dpkg-query -W -f='${Status}' verdane verdane-sim 2>/dev/null | grep -q 'install ok'; then
    "${APT[@]}" remove verdane verdane-sim
  fi
  new_paths "$work/new-paths"
  "${APT[@]}" install "./$deb" "./$sim_deb"
}

# Runs a command as the unprivileged user nobody, in a fresh environment.
as_nobody() {
  $SUDO setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
    env HOME="$nobody_home" XDG_RUNTIME_DIR="$nobody_home" PATH=/usr/bin:/bin "$@"
}

# Runs `command`; its exit code must be `expected` and its output must hold `text`.
expect_run() {
  local expected=$1 text=$2 code=0 output
  shift 2
  output=$("$@" 2>&1) || code=$?
  [ "$code" -eq "$expected" ] || fail "'$*' exited $code, not $expected: $output"
  grep -qF -- "$text" <<<"$output" || fail "'$*' did not say '$text': $output"
  echo "$ $* -> $code: $(head -n1 <<<"$output")"
}

run_installed() {
  step "the installed programs"
  expect_run 0 "verdane-cli $version" /usr/bin/verdane-cli --version
  expect_run 0 "verdane $version" /usr/bin/verdane --version
  expect_run 0 "verdane-sim $version" /usr/bin/verdane-sim --version
  expect_run 0 "Usage: verdane" as_nobody verdane --help
  # No printer here: the scan runs and says so (exit 69), as root and not.
  expect_run 69 "none in update mode" /usr/bin/verdane-cli list
  expect_run 69 "none in update mode" as_nobody verdane-cli list
  expect_run 0 "SAM4S4" as_nobody verdane-sim --chip sam4s4 -- verdane-cli list
  # The menu entry's command starts the dialog, which then runs until closed.
  local exec_line
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/org.verdane.Verdane.desktop)
  expect_run 124 "" as_nobody QT_QPA_PLATFORM=offscreen timeout 3 $exec_line
}

remove_packages() {
  step "removing both packages"
  "${APT[@]}" remove verdane-sim verdane
  local status
  for package in verdane verdane-sim; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)
    [ "$status" = not-installed ] || fail "$package is still $status after its removal"
  done
  local left
  left=$(while read -r path; do [ ! -e "$path" ] || echo "$path"; done <"$work/new-paths")
  [ -z "$left" ] || fail "left behind after removal: $left"
  echo "nothing left behind"
}

build_packages
check_release_notes
check_contents
run_validators
install_packages
run_installed
remove_packages
echo "package-check: verdane $version and verdane-sim $version passed"
