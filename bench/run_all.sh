#!/usr/bin/env bash
# Every benchmark that measures this system beside PROJ, in one run: the
# roads (bench_roads), the county formulas alone (bench_traw_fylkold,
# bench_traw_fylkren), the batch engine on every core (bench_batch) and the
# GIS paths (bench_gis.py: fylktrans vector against ogr2ogr, the GeoDataFrame
# function against to_crs).  Each program runs as it is, one after another;
# its whole output goes to the terminal and to BUILD_DIR/bench/run_all/NAME.txt.
# A program that is missing or fails is named and the others still run.  At
# the end, each program's ratio tables and summary lines (without Google
# Benchmark's rows) and its exit status.
#
# usage: bench/run_all.sh [BUILD_DIR]
#   BENCH_REPETITIONS (default 3): --benchmark_repetitions of the Google
#     Benchmark programs, whose tables then take the medians (bench_batch
#     the best); 0: the programs' own defaults, no option passed
#   BENCH_GIS_ARGS: more arguments of bench_gis.py (e.g. --reference FYLKTRANS)
# Build with the release preset first (cmake --build build --target ...).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd) || exit 2
out=$build/bench/run_all
mkdir -p "$out"
repetitions=${BENCH_REPETITIONS:-3}
google_args=()
if [[ $repetitions != 0 ]]; then
  # (Every repetition reported: bench_batch takes the best of them.)
  google_args=(--benchmark_repetitions="$repetitions")
fi

programs=(bench_roads bench_traw_fylkold bench_traw_fylkren bench_batch bench_gis.py)
declare -A status
echo "run_all: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for name in "${programs[@]}"; do
  case $name in
    *.py) command=(/usr/bin/python3 "$here/$name" "$build" ${BENCH_GIS_ARGS:-}) ;;
    *) command=("$build/bench/$name" "${google_args[@]}") ;;
  esac
  if [[ $name != *.py && ! -x $build/bench/$name ]]; then
    status[$name]="missing (not built)"
    echo "=== $name: not built, left out"
    continue
  fi
  echo "=== $name"
  "${command[@]}" 2>&1 | tee "$out/$name.txt"
  code=${PIPESTATUS[0]}
  if [[ $code == 0 ]]; then status[$name]="ok"; else status[$name]="failed (exit status $code)"; fi
done

# The summary: what each program printed after Google Benchmark's last row
# (a name, then a time with its unit, or an error): its ratio tables and
# summary lines; all of bench_gis.py's table.
echo
echo "=== ratios and summaries"
row='^[^ |]+ +([0-9.e+-]+ (ns|us|ms|s|%) |ERROR OCCURRED)'
for name in "${programs[@]}"; do
  echo "--- $name: ${status[$name]}"
  file=$out/$name.txt
  [[ -f $file && ${status[$name]} != missing* ]] || continue
  last=$(grep -nE "$row" "$file" | tail -1 | cut -d: -f1)
  tail -n +$((${last:-0} + 1)) "$file" | grep -v '^$'
done
