#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (with clang) and runs each of
# them for a bounded time, several at once.
#
#   scripts/run-fuzzers.sh [SECONDS] [PATTERN]
#
#   SECONDS  time per fuzzer (default 60)
#   PATTERN  run only the fuzzers whose name contains it (default: all)
#
# Environment:
#   FYLK_FUZZ_BUILD  build directory (default build-fuzz in the source tree)
#   FYLK_FUZZ_JOBS   fuzzers run at the same time (default: the cores)
#   FYLK_FUZZ_CXX    the clang++ to build with (default clang++)
#
# Each fuzzer starts from its committed seeds (tests/fuzz/corpus/<target>)
# and from the corpus it grew in earlier runs (<build>/runs/corpus/<fuzzer>,
# kept between runs).  Its log goes to <build>/runs/logs/<fuzzer>.log; an
# input that fails a check, crashes, leaks or takes more than 10 s is saved
# as <build>/runs/findings/<fuzzer>-<kind>-<hash> and can be replayed with
#   <build>/fuzz_<target>_<deliverable> <that file>
# The script ends with a table of the execution counts and exits 1 when a
# fuzzer found something.
set -euo pipefail

seconds=${1:-60}
pattern=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FYLK_FUZZ_BUILD:-$root/build-fuzz}
jobs=${FYLK_FUZZ_JOBS:-$(nproc)}
cxx=${FYLK_FUZZ_CXX:-clang++}

cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

runs=$build/runs
mkdir -p "$runs/corpus" "$runs/logs" "$runs/findings"

run_one() {
  local binary=$1 name target tmp status
  name=$(basename "$binary")
  target=${name#fuzz_}
  target=${target%_fylkold}
  target=${target%_fylkren}
  mkdir -p "$runs/corpus/$name"
  # The files of a run go to a directory of its own, removed afterwards
  # (also when the fuzzer aborts on a finding).
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/fylk-$name-XXXXXX")
  status=0
  TMPDIR=$tmp "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$runs/findings/$name-" \
    "$runs/corpus/$name" "$root/tests/fuzz/corpus/$target" \
    >"$runs/logs/$name.log" 2>&1 || status=$?
  rm -rf "$tmp"
  echo "$status" >"$runs/logs/$name.status"
}

binaries=()
for binary in "$build"/fuzz_*; do
  [[ -x $binary && -f $binary ]] || continue
  [[ -z $pattern || $(basename "$binary") == *"$pattern"* ]] || continue
  binaries+=("$binary")
done
if ((${#binaries[@]} == 0)); then
  echo "run-fuzzers: no fuzzer matches '$pattern'" >&2
  exit 2
fi

echo "run-fuzzers: ${#binaries[@]} fuzzers, ${seconds} s each, $jobs at a time"
for binary in "${binaries[@]}"; do
  rm -f "$runs/logs/$(basename "$binary").status"
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$binary" &
done
wait

failed=0
printf '%-28s %12s %8s  %s\n' fuzzer executions seconds result
for binary in "${binaries[@]}"; do
  name=$(basename "$binary")
  log=$runs/logs/$name.log
  status=$(cat "$runs/logs/$name.status" 2>/dev/null || echo "?")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  if [[ $status == 0 ]]; then
    result=ok
  else
    result="FINDING (exit $status), see $log"
    failed=1
  fi
  printf '%-28s %12s %8s  %s\n' "$name" "${execs:-?}" "${took:-?}" "$result"
done
passed=0
for binary in "${binaries[@]}"; do
  [[ $(cat "$runs/logs/$(basename "$binary").status" 2>/dev/null) == 0 ]] && passed=$((passed + 1))
done
echo "fuzzers: $passed passed, $((${#binaries[@]} - passed)) failed"
if ((failed)); then
  echo "run-fuzzers: findings in $runs/findings:" >&2
  ls -1 "$runs/findings" >&2 || true
  for binary in "${binaries[@]}"; do
    log=$runs/logs/$(basename "$binary").log
    grep -q -E 'ERROR|check failed|runtime error' "$log" &&
      { echo "---- $log" >&2; grep -m 1 -A 8 -E 'check failed|ERROR: |runtime error' "$log" >&2; }
  done
fi
exit "$failed"
