#!/usr/bin/env bash
# Fresh machine: install the packages, build everything into build/ and run
# the main job on a shipped example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(nproc)"
scripts/run-example.sh
