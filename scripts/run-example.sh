#!/usr/bin/env bash
# The main job on shipped examples: spoken chess commands (a BDL list with
# inline frames and the "! HeadN" and "! Acquisition_arretee" comment lines)
# recognized by quendra, turned into fusion messages by speechfusion under a
# private Xvfb and received by a stand-in fusion peer on 127.0.0.1. Then the
# frame-stream form: an F10 stream through brimlet into quendra.
#
#   scripts/run-example.sh            (uses build/, the release build)
#   BUILD_DIR=build-dev scripts/run-example.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
bin=$build/bin
model=$build/examples/models/chess.gkz
speech=$build/examples/chess

work=$(mktemp -d /tmp/orvanta_example.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (at most 10 s) until a file holds a complete line.
wait_for_line() {
  for _ in $(seq 100); do
    [[ -s $1 ]] && grep -q . "$1" && return 0
    sleep 0.1
  done
  echo "run-example: $2 did not start" >&2
  exit 1
}

# A private X server for the window of speechfusion.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for_line "$work/display" Xvfb
display=":$(head -n1 "$work/display")"

# The fusion peer stand-in, on a port of its own choice.
"$bin/fusion_peer" "$work/port" 30 >"$work/messages" &
peer=$!
pids+=($peer)
wait_for_line "$work/port" fusion_peer
port=$(cat "$work/port")

# speechfusion reads ./rep_config/pointage.cfg: 63 values, the address of the
# fusion server in values 2 to 5 and its port in value 6.
# At start and on q it runs the shared-memory cleanup ~/bin_linux/shmsweep:
# a private HOME holds a stand-in that does nothing.
mkdir -p "$work/run/rep_config" "$work/home/bin_linux"
printf '#!/bin/sh\nexit 0\n' >"$work/home/bin_linux/shmsweep"
chmod +x "$work/home/bin_linux/shmsweep"
{
  values=(1 127 0 0 1 "$port")
  for i in $(seq 7 63); do values+=("$i"); done
  for i in "${!values[@]}"; do echo "CLE_$((i + 1)) = ${values[$i]}"; done
} >"$work/run/rep_config/pointage.cfg"

echo "== quendra -InStream -Bdl -OutStream $model < commands.bdl | speechfusion"
(
  cd "$work/run"
  "$bin/quendra" "$model" -InStream -Bdl -OutStream <"$speech/commands.bdl" 2>"$work/quendra.err" |
    tee "$work/results.bdr" |
    HOME="$work/home" DISPLAY="$display" "$bin/speechfusion" >"$work/speechfusion.out" 2>&1
)
wait "$peer" || true

export LC_ALL=C
to_utf8() { iconv -f ISO-8859-1 -t UTF-8; }
echo
echo "-- Result lines and relayed comment lines (quendra's output):"
grep -av '^!  ->' "$work/results.bdr" | grep -av '^!CMD' | to_utf8 | sed 's/^/   /'
echo
echo "-- Recognized commands:"
grep -ao 'Dec="[^"]*"' "$work/results.bdr" | sed 's/^Dec=//' | to_utf8 | paste -sd' ' | sed 's/^/   /'
echo
echo "-- What speechfusion printed:"
to_utf8 <"$work/speechfusion.out" | sed 's/^/   /'
echo
echo
echo "-- Messages received by the fusion peer on 127.0.0.1:$port:"
sed 's/^/   /' "$work/messages"

echo
echo "== brimlet 65536 < commands.stream | quendra $model -InStream -OutStream"
"$bin/brimlet" 65536 <"$speech/commands.stream" |
  "$bin/quendra" "$model" -InStream -OutStream 2>/dev/null | grep -av '^!' | to_utf8 | sed 's/^/   /'
