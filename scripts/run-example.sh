#!/usr/bin/env bash
# The main job on a shipped example (filled in as the programs arrive).
set -euo pipefail
cd "$(dirname "$0")/.."
ls build/bin
