#!/usr/bin/env bash
# Builds the fuzz targets with clang (the fuzz preset), replays the kept cases
# of tests/data/fuzz/<target>/ through each target, then fuzzes each target
# for a few seconds (FUZZ_SECONDS, default 3) starting from those cases and
# from the seeds of fuzz/seeds/<target>/ when there are any.
# Inputs that make a target fail are kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-3}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc)"

artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT

shopt -s nullglob
targets=(build-fuzz/fuzz/fuzz_*)
((${#targets[@]})) || { echo "no fuzz target built" >&2; exit 1; }
for bin in "${targets[@]}"; do
  [[ -f $bin && -x $bin ]] || continue
  name=${bin##*/fuzz_}
  kept=(tests/data/fuzz/"$name"/*)
  seeds=()
  if ((${#kept[@]})); then
    echo "== fuzz_$name: ${#kept[@]} kept cases"
    "$bin" -close_fd_mask=3 -artifact_prefix="$artifacts/$name-" "${kept[@]}" </dev/null
    seeds=(tests/data/fuzz/"$name")
  fi
  if [[ -d fuzz/seeds/$name ]]; then seeds+=(fuzz/seeds/"$name"); fi
  echo "== fuzz_$name: ${seconds} s"
  mkdir "$corpus/$name"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=16384 \
    -close_fd_mask=3 -print_final_stats=0 -artifact_prefix="$artifacts/$name-" \
    "$corpus/$name" "${seeds[@]}" </dev/null
done
echo "== fuzz targets: kept cases replayed, short runs clean"
