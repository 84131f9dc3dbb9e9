#!/usr/bin/env bash
# Builds and runs the whole test suite under the dev preset, then again under
# asan (AddressSanitizer + UBSan). Give preset names to run only those.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
((${#presets[@]})) || presets=(dev asan)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$(nproc)"
  ctest --preset "$preset"
done
