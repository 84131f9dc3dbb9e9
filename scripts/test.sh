#!/usr/bin/env bash
# Builds one preset (release by default; dev or asan) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset"
