#!/usr/bin/env bash
# fylktrans on a file of 1 million points, MRB 1948 axis 1 -> EUREF89 UTM 32,
# with one job and with one job per core, for both deliverables, against
# PROJ's cs2cs doing a Helmert transformation of the same shape (inverse TM
# on Bessel, geocentric, 7-parameter Helmert, UTM 32 on GRS80) on the same
# file; then the Python module (bench/bench_python.py) on the same points.
# Each figure is the best of three runs, output to /dev/null.
#
# usage: bench/bench_throughput.sh [BUILD_DIR [POINTS]]
# The points (random over the county, kept where fylkold converts them) are
# made once into BUILD_DIR/bench/points-POINTS.txt.
# Needs python3 (points, Python part: /usr/bin/python3 with numpy and
# pyproj) and cs2cs (Debian proj-bin; left out when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
points=${2:-1000000}
file=$build/bench/points-$points.txt
fylktrans=$build/fylktrans
cores=$(nproc)

if [[ ! -s $file ]]; then
  echo "making $file ..." >&2
  mkdir -p "$build/bench"
  python3 - "$points" > "$file.candidates" <<'PY'
import random, sys
count = int(sys.argv[1])
rng = random.Random(20261231)
for _ in range(count * 16 // 10):
    print("%.3f %.3f %.3f" % (rng.uniform(-30000, 230000), rng.uniform(-115000, 90000),
                              rng.uniform(0, 800)))
PY
  { "$fylktrans" --from 1 --to 22 -q "$file.candidates" || true; } \
    | paste -d'|' "$file.candidates" - \
    | awk -F'|' -v want="$points" '{ split($2, f, " "); if (f[4] == 0 && n < want) { print $1; n++ } }' \
    > "$file"
  rm -f "$file.candidates"
fi
[[ $(wc -l < "$file") -eq $points ]] || { echo "bench_throughput: $file is short" >&2; exit 1; }

# Best wall-clock seconds of three runs of a command.
best() {
  local b="" t0 t1
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    b=$(awk -v a="$t0" -v z="$t1" -v b="$b" 'BEGIN { s = z - a; if (b == "" || s < b) b = s; printf "%.3f", b }')
  done
  echo "$b"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

cs2cs_args=(-r -s -f %.3f
  +proj=tmerc +lat_0=58 +lon_0=6.05625 +k=1 +x_0=0 +y_0=0 +ellps=bessel
  +towgs84=-315.4,-103.9,-456.2,-5.12,1.35,-3.71,-4.8
  +to +proj=utm +zone=32 +ellps=GRS80 +towgs84=0,0,0,0,0,0,0)
cs2cs_s=""
if command -v cs2cs > /dev/null; then cs2cs_s=$(best cs2cs "${cs2cs_args[@]}" "$file"); fi

echo "$points points, MRB 1948 axis 1 -> EUREF89 UTM 32, best of 3 (seconds; $cores cores)"
printf '%-9s %10s %10s %9s %12s\n' basis "1 job" "$cores jobs" speed-up "vs cs2cs"
for basis in old renovated; do
  one=$(best "$fylktrans" --basis $basis --jobs 1 -q --from 1 --to 22 "$file")
  all=$(best "$fylktrans" --basis $basis --jobs "$cores" -q --from 1 --to 22 "$file")
  versus="-"
  [[ -n $cs2cs_s ]] && versus="$(ratio "$cs2cs_s" "$all") x"
  printf '%-9s %10s %10s %8sx %12s\n' "$basis" "$one" "$all" "$(ratio "$one" "$all")" "$versus"
done
if [[ -n $cs2cs_s ]]; then
  echo "cs2cs (Helmert, same file): $cs2cs_s s"
else
  echo "cs2cs not found (Debian proj-bin): its comparison is left out"
fi

# Memory: the peak resident size of the converter on all cores, for the file
# and for five times the file as one stream on standard input.
if [[ -x /usr/bin/time ]]; then
  peak() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1; }
  one_file=$(peak "$fylktrans" --jobs "$cores" -q --from 1 --to 22 "$file")
  five=$(peak sh -c "cat '$file' '$file' '$file' '$file' '$file' | '$fylktrans' --jobs $cores -q --from 1 --to 22")
  echo "peak memory, $cores jobs: $one_file KB for $points lines, $five KB for $((5 * points)) lines on standard input"
fi

python=/usr/bin/python3
[[ -x $python ]] || python=python3
echo
PYTHONPATH=$here/../python FYLK_LIBRARY_DIR=$build "$python" "$here/bench_python.py" "$file"
