#!/usr/bin/env bash
# Configures, builds and runs the whole test suite.
#   scripts/test.sh                      normal build in build/
#   VERDANE_SANITIZE=1 scripts/test.sh   AddressSanitizer+UBSan build in build-asan/
#   VERDANE_TSAN=1 scripts/test.sh       ThreadSanitizer over the tests that run
#                                        workers, device threads and the station's
#                                        printer threads, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

build_dir=build
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
tsan_targets=(dialog_tests samba_tests integration_samba_tests)
if [ "${VERDANE_SANITIZE:-0}" = 1 ]; then
  build_dir=build-asan
  cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERDANE_SANITIZE=ON -DVERDANE_BENCH=OFF)
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
if [ "${VERDANE_TSAN:-0}" = 1 ]; then
  build_dir=build-tsan
  cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERDANE_TSAN=ON -DVERDANE_BENCH=OFF)
fi
build_dir=${BUILD_DIR:-$build_dir}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B "$build_dir" "${cmake_args[@]}"
if [ "${VERDANE_TSAN:-0}" = 1 ]; then
  cmake --build "$build_dir" --target "${tsan_targets[@]}" cli_tests integration_cli_tests
  failed=0
  for t in "${tsan_targets[@]}"; do
    echo "== $t under ThreadSanitizer"
    # Not the tests that run the simulator under umockdev: its preload and
    # GLib are not instrumented, and their threads only raise false alarms.
    TSAN_OPTIONS="halt_on_error=1" "$build_dir/bin/$t" --gtest_brief=1 --gtest_filter='-UsbPortScan*' || failed=1
  done
  echo "== cli_tests under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1" "$build_dir/bin/cli_tests" --gtest_brief=1 || failed=1
  # The station's printer threads, in verdane-cli and the simulator built
  # with the checker, against simulated printers on both routes; what the
  # uninstrumented umockdev and GLib do is suppressed (tests/tsan.supp).
  echo "== the station's tests under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
    "$build_dir/bin/integration_cli_tests" --gtest_brief=1 --gtest_filter='*Station*' || failed=1
  exit $failed
fi
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j2 ${CTEST_ARGS:-}
