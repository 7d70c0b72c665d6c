#!/bin/bash
# Runs every fuzz target of BUILD_DIR for SECONDS each, JOBS at a time, then
# prints the executions of each and what it found.
#   tools/run-fuzzers.sh BUILD_DIR SECONDS JOBS
# New inputs go to BUILD_DIR/fuzz-corpus/<target>/ (the seeds in the tree stay as
# they are), findings to BUILD_DIR/fuzz-findings/, logs to BUILD_DIR/fuzz-logs/.
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR SECONDS JOBS" >&2
  exit 2
fi
build=$1 seconds=$2 jobs=$3
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/fuzz-logs" "$build/fuzz-findings"

targets=()
for f in "$src"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done

run_one() {
  local build=$1 seconds=$2 src=$3 target=$4
  local parser=${target%_fuzz}
  mkdir -p "$build/fuzz-corpus/$target"
  "$build/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$target-" \
    "$build/fuzz-corpus/$target" "$src/tests/fuzz/corpus/$parser" \
    >"$build/fuzz-logs/$target.log" 2>&1
  echo $? >"$build/fuzz-logs/$target.status"
}
export -f run_one

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ "$build" "$seconds" "$src" {}

failed=0
printf '%-22s %14s %10s  %s\n' target executions exec/s result
for t in "${targets[@]}"; do
  log=$build/fuzz-logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  status=$(cat "$build/fuzz-logs/$t.status" 2>/dev/null || echo "?")
  if [ "$status" = 0 ]; then
    result="nothing found"
  else
    result="FOUND (exit $status): see $log and $build/fuzz-findings/"
    failed=1
  fi
  printf '%-22s %14s %10s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "$result"
done
exit $failed
