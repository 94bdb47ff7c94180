#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) and runs them on their corpora.
#
#   scripts/fuzz.sh [target|all] [seconds]     (default: all, 60 seconds per target)
#
# The build folder is $VANTOREL_FUZZ_BUILD (default build-fuzz). When it is configured already
# (with -DVANTOREL_FUZZ=ON, a sanitizer tree for instance) it is only built; otherwise it is
# configured here with clang, the address and undefined-behaviour sanitizers and no tests or
# benchmarks. Each target runs alone for the given seconds on a working copy of its corpus in
# <build>/fuzz-work/<target>/corpus (new inputs go there, never into fuzz/corpus/), with its
# dictionary when it has one; a crash, leak, time-out or out-of-memory input is written to
# <build>/fuzz-work/<target>/ and the script exits non-zero once every chosen target has run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Per input: at most 10 seconds and 2048 MB of memory (also the largest single allocation).
TIMEOUT_SECONDS=10
RSS_LIMIT_MB=2048

WHICH=${1:-all}
SECONDS_EACH=${2:-60}
BUILD=${VANTOREL_FUZZ_BUILD:-build-fuzz}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTOREL_FUZZ=ON -DVANTOREL_TESTS=OFF -DVANTOREL_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
fi
grep -q '^VANTOREL_FUZZ:BOOL=ON' "$BUILD/CMakeCache.txt" ||
  { echo "fuzz.sh: $BUILD is not configured with -DVANTOREL_FUZZ=ON" >&2; exit 1; }
ninja -C "$BUILD" -j2 fuzz_targets

if [ "$WHICH" = all ]; then
  TARGETS=$(ls fuzz/corpus)
else
  [ -d "fuzz/corpus/$WHICH" ] || { echo "fuzz.sh: no target $WHICH (targets: $(ls fuzz/corpus | tr '\n' ' '))" >&2; exit 1; }
  TARGETS=$WHICH
fi

# Targets that write files do so in a temporary folder of their own: on a RAM disk when there
# is one, so that flushing files to disk costs nothing.
SCRATCH=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/vantorel-fuzz.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

failed=()
printf '\n%-15s %12s %8s %8s %7s  %s\n' target executions cov ft seconds result
for t in $TARGETS; do
  work="$BUILD/fuzz-work/$t"
  mkdir -p "$work/corpus"
  cp "fuzz/corpus/$t/"* "$work/corpus/"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=("-dict=fuzz/$t.dict")
  start=$(date +%s)
  set +e
  TMPDIR=$SCRATCH "$BUILD/bin/${t}_fuzz" "$work/corpus" "${dict[@]}" -max_total_time="$SECONDS_EACH" \
    -timeout="$TIMEOUT_SECONDS" -rss_limit_mb="$RSS_LIMIT_MB" -print_final_stats=1 \
    -artifact_prefix="$work/" >"$work/log" 2>&1
  status=$?
  set -e
  elapsed=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$work/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status, see $work/log)"
    failed+=("$t")
  fi
  printf '%-15s %12s %8s %8s %7s  %s\n' "$t" "${runs:--}" "${cov:--}" "${ft:--}" "$elapsed" "$result"
done
if ((${#failed[@]})); then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
