#!/usr/bin/env bash
# The whole tree built with clang and the libFuzzer targets, in build-fuzz/,
# then each fuzz target run from its corpus for a while (30 s unless
# VERDANE_FUZZ_SECONDS says otherwise). New inputs found go into a scratch
# copy of the corpus in the build folder, never into the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

build_dir=${BUILD_DIR:-build-fuzz}
seconds=${VERDANE_FUZZ_SECONDS:-30}
export QT_QPA_PLATFORM=offscreen

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDANE_FUZZ=ON
cmake --build "$build_dir"

# target and the corpus it starts from
fuzzers=(
  "sim_monitor_fuzz monitor"
  "samba_reply_fuzz reply"
  "samba_server_fuzz server"
)
for entry in "${fuzzers[@]}"; do
  read -r target corpus <<<"$entry"
  work="$build_dir/fuzz-corpus/$corpus"
  mkdir -p "$work"
  cp -n tests/fuzz/corpus/"$corpus"/* "$work"/ || true  # keeps what earlier runs found
  echo "== $target for $seconds s"
  "$build_dir/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build_dir/fuzz-artifacts-" "$work"
done
