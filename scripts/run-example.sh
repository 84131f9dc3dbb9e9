#!/usr/bin/env bash
# The main job on a shipped example: quendra's usage listing and manual.
set -euo pipefail
cd "$(dirname "$0")/.."
build/bin/quendra "?"
