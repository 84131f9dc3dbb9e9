#!/usr/bin/env bash
# Compares the decoder of two commits in one run, so that machine noise
# cancels: builds vit_bench and pdf_bench (Release) from each commit into
# build directories outside the source tree, checks that both print the same
# result checksums, then runs them alternately and reports, per configuration,
# the median over the rounds of the ratio new / old (frames per second; for
# the scorers old / new time per Gaussian coefficient, so > 1 is faster).
#
#   bench/compare.sh OLD [NEW] [ROUNDS]
#
# OLD and NEW are commits (NEW defaults to the working tree as it is, with
# uncommitted changes). Both builds use the benchmark sources of NEW's tree
# (bench/ of the working tree when NEW is not given), so that the two read
# the same configurations. Work directory: $COMPARE_DIR (default
# /tmp/speech-compare). Benchmark runs are pinned to $COMPARE_CPU when set;
# COMPARE_PDF=0 leaves out the scorer benchmarks.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
old=${1:?usage: bench/compare.sh OLD [NEW] [ROUNDS]}
new=${2:-}
rounds=${3:-7}
work=${COMPARE_DIR:-/tmp/speech-compare}
jobs=${COMPARE_JOBS:-6}
pin=()
[[ -n ${COMPARE_CPU:-} ]] && pin=(taskset -c "$COMPARE_CPU")
mkdir -p "$work"

# Exports commit $1 (or the working tree when empty) into $2 with the
# benchmark sources of $3, then builds the two benchmarks and the models.
build() {
  local commit=$1 dir=$2 bench=$3
  rm -rf "$dir/src"
  mkdir -p "$dir/src"
  if [[ -z $commit ]]; then
    (cd "$src" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$dir/src"
  else
    git -C "$src" archive "$commit" | tar -xf - -C "$dir/src"
  fi
  rm -rf "$dir/src/bench"
  cp -r "$bench" "$dir/src/bench"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DSPEECH_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir/build" -j"$jobs" --target vit_bench pdf_bench example_models >/dev/null
}

benchsrc="$work/bench-sources"
rm -rf "$benchsrc"
if [[ -z $new ]]; then
  cp -r "$src/bench" "$benchsrc"
else
  mkdir -p "$benchsrc"
  git -C "$src" archive "$new" bench | tar -xf - -C "$benchsrc" --strip-components=1
fi
oldname=$(git -C "$src" rev-parse --short "$old")
newname=${new:+$(git -C "$src" rev-parse --short "$new")}
newname=${newname:-worktree}
echo "== building $oldname and $newname in $work"
build "$old" "$work/old" "$benchsrc"
build "$new" "$work/new" "$benchsrc"
A="$work/old/build/bench"
B="$work/new/build/bench"

echo "== checksums"
"$A/vit_bench" --checksum >"$work/old.sum"
"$B/vit_bench" --checksum >"$work/new.sum"
if diff "$work/old.sum" "$work/new.sum" >/dev/null; then
  echo "all $(wc -l <"$work/old.sum") checksums equal"
else
  echo "CHECKSUMS DIFFER:"
  diff "$work/old.sum" "$work/new.sum" || true
  exit 1
fi

pdf_on=${COMPARE_PDF:-1}
pdfs='large/(1frm|std3|4frm)/(eager|lazy_all|lazy_third)$'
pdf_run() {
  "${pin[@]}" "$1/pdf_bench" --benchmark_filter="$pdfs" --benchmark_format=csv --benchmark_min_time=0.2s 2>/dev/null |
    awk -F, 'NR > 1 && $1 != "" { gsub(/"/, "", $1); print "pdf " $1 " " $NF }'
}
: >"$work/rounds"
echo "== $rounds rounds"
for ((r = 1; r <= rounds; ++r)); do
  # Alternate which build runs first.
  if ((r % 2)); then order=(A B); else order=(B A); fi
  for w in "${order[@]}"; do
    dir=$A
    [[ $w == B ]] && dir=$B
    "${pin[@]}" "$dir/vit_bench" --time=3 | awk -v w="$w" -v r="$r" '{ print r, w, $2, $3 }' >>"$work/rounds"
    ((pdf_on)) && pdf_run "$dir" | awk -v w="$w" -v r="$r" '{ print r, w, $2, 1 / $3 }' >>"$work/rounds"
  done
  echo "round $r done"
done

# Per configuration and round the ratio B / A of the rates; then the median
# ratio and the median rates of each build.
awk '
  { v[$3, $1, $2] = $4; names[$3] = 1; if ($1 > n) n = $1 }
  function median(a, k,   i, j, t) {
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    printf "%-26s %14s %14s %8s\n", "configuration", "old", "new", "new/old"
    for (c in names) {
      k = 0
      for (r = 1; r <= n; ++r) if ((c, r, "A") in v && (c, r, "B") in v) {
        ++k; ra[k] = v[c, r, "B"] / v[c, r, "A"]; a[k] = v[c, r, "A"]; b[k] = v[c, r, "B"]
      }
      if (k == 0) continue
      unit = c ~ /\// ? 1 : 0
      ma = median(a, k); mb = median(b, k); mr = median(ra, k)
      if (unit) printf "%-26s %11.3f ns %11.3f ns %8.2f\n", c, 1e9 / ma, 1e9 / mb, mr
      else printf "%-26s %10.0f f/s %10.0f f/s %8.2f\n", c, ma, mb, mr
    }
  }' "$work/rounds" | sort
