#!/usr/bin/env bash
# The package test: builds the Debian packages from this tree with Debian's
# own tools, checks them with lintian, installs them system-wide and uses
# them as users and hosts do, purges them, then builds the Python wheel and
# uses it in a fresh virtual environment.  Nothing of the tree is written to:
# the packages are built from a copy in a scratch folder.
#
#   scripts/package-test.sh        (as root; .ci/run runs it last)
#
# It installs into the system, so it needs root (without it, it says so and
# stops with status 0, having tested nothing) and refuses to run where the
# fylk packages are installed already.  The Debian packages it needs are the
# part `package` of scripts/install-packages.sh.  It removes what it
# installed on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

if [[ $(id -u) -ne 0 ]]; then
  echo "package-test: skipped: it installs packages system-wide and needs root" >&2
  exit 0
fi

packages=(libfylk1 libfylk-dev fylk-tools fylk-serve python3-fylk qgis-plugin-fylk)
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "package-test: $p is installed already; the test would purge it (apt-get purge ${packages[*]})" >&2
    exit 1
  fi
done

# The packages of fylk that dpkg knows, installed or with their
# configuration left.
known_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W "$p" >/dev/null 2>&1 && echo "$p"
  done
  return 0
}
purge() {
  local known
  mapfile -t known < <(known_packages)
  ((${#known[@]} == 0)) || DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${known[@]}"
}

started=$SECONDS
work=$(mktemp -d /tmp/fylk-package-test.XXXXXX)
installed=0
finish() {
  local status=$?
  if ((installed)); then
    purge >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  if ((status == 0)); then
    echo "package-test: passed in $((SECONDS - started)) s"
  else
    echo "package-test: FAILED (status $status) after $((SECONDS - started)) s" >&2
  fi
}
trap finish EXIT

step() { echo "package-test: $*"; }
fail() { echo "package-test: $*" >&2; exit 1; }
# expect <what> <extended regular expression> <text>: the text has a line that matches.
expect() { grep -Eq -- "$2" <<<"$3" || fail "$1: no line matches '$2' in:"$'\n'"$3"; }

jobs=${FYLK_PACKAGE_JOBS:-6}
version=$(awk '$1 == "fylk" { print $2 }' VERSIONS)
abi=$(awk '$1 == "abi" { print $2 }' VERSIONS)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch

# The tree as it is, tracked and new files alike, without what git ignores
# (the build folders).
step "copying the tree to $work/src/fylk"
mkdir -p "$work/src/fylk"
git -C "$tree" ls-files -z --cached --others --exclude-standard \
  | tar -C "$tree" --null --no-recursion --ignore-failed-read -cf - -T - \
  | tar -xf - -C "$work/src/fylk"
src=$work/src/fylk

# 1. The Debian packages, without the test suite (the rules leave the tests
# and benchmarks out of the build).
step "dpkg-buildpackage -b -us -uc"
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc) \
  >"$work/dpkg-buildpackage.log" 2>&1 || { tail -40 "$work/dpkg-buildpackage.log" >&2; fail "dpkg-buildpackage failed"; }
debs=()
for p in "${packages[@]}"; do
  arch=$(dpkg-architecture -qDEB_HOST_ARCH)
  [[ $p != qgis-plugin-fylk ]] || arch=all
  deb=$work/src/${p}_${version}_$arch.deb
  [[ -f $deb ]] || fail "not built: $deb"
  debs+=("$deb")
done

step "lintian"
lintian_out=$(lintian --fail-on error "$work"/src/fylk_"${version}"_*.changes 2>&1) \
  || fail "lintian reports errors:"$'\n'"$lintian_out"
echo "$lintian_out" | grep -E '^[EWI]: ' | sed 's/^/  /' || true
echo "  lintian: $(grep -c '^E: ' <<<"$lintian_out" || true) errors, $(grep -c '^W: ' <<<"$lintian_out" || true) warnings"

# The SONAMEs of the installed files.
dpkg-deb -x "${debs[0]}" "$work/libfylk1"
for library in fylkold fylkren fylkbatch; do
  soname=$(readelf -d "$work/libfylk1$libdir/lib$library.so.$version" \
    | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ $soname == "lib$library.so.$abi" ]] || fail "lib$library.so.$version: SONAME '$soname', not lib$library.so.$abi"
done

# 2. Installed as users install them.
step "apt-get install ./*.deb"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]}" \
  >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get install failed"; }

# Every check below runs outside the tree, with no path of the tree or the
# scratch build in the environment.
clean_env=(env -u LD_LIBRARY_PATH -u PYTHONPATH -u FYLK_LIBRARY_DIR -u FYLK_DATA_DIR)
mkdir -p "$work/run" && cd "$work/run"

step "the README's main job with the installed fylktrans"
out=$("${clean_env[@]}" fylktrans --basis both --from 1 --to 22 --header \
  /usr/share/fylk/examples/points-axis1.txt 2>&1)
# Every line of points the README shows.
while IFS= read -r line; do
  grep -Fxq -- "$line" <<<"$out" || fail "the installed fylktrans does not print the README's line"$'\n'"$line"$'\n'"in:"$'\n'"$out"
done < <(sed -n '/^\$ fylktrans --basis both --from 1 --to 22 --header/,/^```/p' "$tree/README.md" | grep -E '^Rv1|^fylktrans: ')
expect "fylktrans version" "^fylkold 5\.1 .*\($libdir/libfylkold\.so\)$" \
  "$("${clean_env[@]}" fylktrans version --basis both --verbose 2>&1)"

step "a pkg-config host and a CMake find_package host"
host=$tree/tests/tools/install_host
# shellcheck disable=SC2046
cc -o host_pc "$host/host_linked.c" $(pkg-config --cflags --libs fylkold) -lm
expect "pkg-config host" "^version 5\.1 Fylkesformel for Revaruvo, eldre MRB-grunnlag\. Versjon 5\.1$" \
  "$("${clean_env[@]}" ./host_pc)"
expect "pkg-config --modversion fylkren" "^3\.3$" "$(pkg-config --modversion fylkren)"
{ cmake -S "$host" -B cmake-host && cmake --build cmake-host; } >cmake-host.log 2>&1 \
  || { cat cmake-host.log >&2; fail "the CMake host does not build against the installed files"; }
expect "CMake host linked with fylkren" "^axis1 466701\.658 -48153\.717 code 0( |$)" "$("${clean_env[@]}" cmake-host/host_linked)"
expect "CMake host loading fylkold" "^version 5\.1 axis1 466701\.658 -48153\.717 code 0 data /usr/share/fylk$" \
  "$("${clean_env[@]}" cmake-host/host_loaded)"
expect "CMake host of the batch engine" "^batch 2 workers axis1 466701\.658 -48153\.717 code 0 0 0$" \
  "$("${clean_env[@]}" cmake-host/host_batch)"

step "import fylk with /usr/bin/python3"
expect "import fylk" "^$libdir/libfylkren\.so \(3, 3\) 0$" \
  "$("${clean_env[@]}" /usr/bin/python3 "$host/check_python.py")"

step "the installed fylk-serve: the README's point over HTTP, the page, SIGTERM"
[[ -f /lib/systemd/system/fylk-serve.service ]] || fail "no systemd unit /lib/systemd/system/fylk-serve.service"
"${clean_env[@]}" fylk-serve --port 0 --workers 2 2>"$work/serve.log" &
serve_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/serve.log" && break; sleep 0.1; done
port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/serve.log")
[[ -n $port ]] || { kill "$serve_pid"; fail "fylk-serve did not start: $(cat "$work/serve.log")"; }
out=$(/usr/bin/python3 - "$port" <<'PY'
import json, sys, urllib.request
base = "http://127.0.0.1:%s/" % sys.argv[1]
body = json.dumps({"source": 1, "target": "EPSG:25832", "points": [[50157.292, -17879.711, 12.4]]}).encode()
req = urllib.request.Request(base + "api/v1/transform", body, {"Content-Type": "application/json"})
point = json.load(urllib.request.urlopen(req))["points"][0]
print("point", *point["coordinates"], point["code"])
print("page", "leaflet/leaflet.js" in urllib.request.urlopen(base).read().decode())
print("layers", len(json.load(urllib.request.urlopen(base + "api/v1/layers"))))
PY
) || { kill "$serve_pid"; fail "fylk-serve does not answer: $(cat "$work/serve.log")"; }
kill -TERM "$serve_pid"
wait "$serve_pid" || fail "fylk-serve did not stop with status 0 on SIGTERM: $(cat "$work/serve.log")"
expect "fylk-serve's answer" "^point 6483496\.614 310112\.642 12\.4 0$" "$out"
expect "fylk-serve's page" "^page True$" "$out"
expect "fylk-serve's layers" "^layers 4$" "$out"
expect "fylk-serve's log" "^fylk-serve: stopped$" "$(cat "$work/serve.log")"

# The QGIS plugin where Debian's QGIS finds the system's plugins, enabled
# in a scratch profile and run by qgis_process on the county's common points
# (from export-layers), against fylktrans vector.  Debian 12's wrapper
# qgis_process adds --noversioncheck (/etc/default/qgis), which the program
# refuses: then qgis_process.bin is run.  No byte code is written into the
# installed folder, which the purge would then leave behind.
step "the QGIS plugin, loaded by qgis_process"
plugin_dir=/usr/share/qgis/python/plugins/fylk_qgis
[[ -f $plugin_dir/metadata.txt && -f $plugin_dir/__init__.py ]] || fail "the QGIS plugin is not in $plugin_dir"
mkdir -p "$work/qgis-profile"
qgis_env=("${clean_env[@]}" -u QGIS_PLUGINPATH QT_QPA_PLATFORM=offscreen
  QGIS_CUSTOM_CONFIG_PATH="$work/qgis-profile" XDG_RUNTIME_DIR="$work/qgis-profile"
  PYTHONDONTWRITEBYTECODE=1)
qgis_process=qgis_process
if ! "${qgis_env[@]}" qgis_process --version >/dev/null 2>&1 && [[ -x /usr/bin/qgis_process.bin ]]; then
  qgis_process=/usr/bin/qgis_process.bin
fi
"${qgis_env[@]}" "$qgis_process" plugins enable fylk_qgis >"$work/qgis.log" 2>&1 \
  || { cat "$work/qgis.log" >&2; fail "qgis_process plugins enable fylk_qgis failed"; }
"${clean_env[@]}" fylktrans export-layers -q county.gpkg
"${clean_env[@]}" fylktrans vector -q --layer common_points_fylkold --to 22 county.gpkg points-fylktrans.gpkg
"${qgis_env[@]}" "$qgis_process" run fylk:transformvector "--INPUT=county.gpkg|layername=common_points_fylkold" \
  --TARGET_SYSTEM=20 --OUTPUT=points-qgis.gpkg >"$work/qgis.log" 2>&1 \
  || { cat "$work/qgis.log" >&2; fail "qgis_process run fylk:transformvector failed"; }
out=$("${qgis_env[@]}" /usr/bin/python3 -c '
import sys
from qgis.core import QgsApplication, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
layers = [QgsVectorLayer(path, "points", "ogr") for path in sys.argv[1:]]
wkb = [[bytes(f.geometry().asWkb()) for f in layer.getFeatures()] for layer in layers]
print("%d features, %s" % (len(wkb[1]), "the same vertices" if wkb[0] == wkb[1] else "other vertices"))
' points-fylktrans.gpkg points-qgis.gpkg 2>/dev/null)
expect "the plugin against fylktrans vector" "^798 features, the same vertices$" "$out"

# Without the development package only the SONAMEs are there.
step "without libfylk-dev: the programs and the module find the SONAMEs"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q libfylk-dev >"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log" >&2; fail "apt-get purge libfylk-dev failed"; }
expect "fylktrans version" "^fylkren 3\.3 .*\($libdir/libfylkren\.so\.$abi\)$" \
  "$("${clean_env[@]}" fylktrans version --basis both --verbose 2>&1)"
out=$("${clean_env[@]}" /usr/bin/python3 -m fylk --version)
expect "python3 -m fylk --version" "^fylk $version \(module /usr/lib/python3/dist-packages/fylk\)$" "$out"
expect "python3 -m fylk --version" "^fylkold 5\.1 .*\($libdir/libfylkold\.so\.$abi\)$" "$out"
expect "python3 -m fylk --version" "^height grid /usr/share/fylk/LUVREF96\.BIN$" "$out"

step "apt-get purge"
purge >"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log" >&2; fail "apt-get purge failed"; }
installed=0
[[ -z $(known_packages) ]] || fail "left after the purge: $(known_packages)"
[[ ! -e $libdir/libfylkold.so.$abi && ! -e /usr/share/fylk && ! -e /usr/share/qgis/python/plugins/fylk_qgis ]] \
  || fail "files of fylk are left after the purge"

# 3. The wheel, with Debian's build, setuptools and wheel (no download), in
# a fresh virtual environment.
step "python3 -m build --wheel --no-isolation"
(cd "$src/python" && FYLK_WHEEL_JOBS=$jobs /usr/bin/python3 -m build --wheel --no-isolation \
  --outdir "$work/dist" .) >"$work/wheel.log" 2>&1 || { tail -40 "$work/wheel.log" >&2; fail "the wheel does not build"; }
wheels=("$work"/dist/fylk-"$version"-*.whl)
[[ -f ${wheels[0]} ]] || fail "no wheel in $work/dist"
step "pip install ${wheels[0]##*/} into a fresh venv"
/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/pip" install -q --no-index "${wheels[0]}" || fail "pip install of the wheel failed"
out=$("${clean_env[@]}" "$work/venv/bin/python" -c '
import fylk
r = fylk.Library("old").transform(1, 22, (50157.292, -17879.711, 12.4))
print(round(r.n, 3), round(r.e, 3), r.code)
')
expect "the README's example point with the wheel" "^6483496\.614 310112\.642 0$" "$out"
out=$("${clean_env[@]}" "$work/venv/bin/python" -m fylk --version)
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
expect "python -m fylk --version in the venv" "^fylkold 5\.1 .*\($site/fylk/_lib/libfylkold\.so\.$abi\)$" "$out"
expect "python -m fylk --version in the venv" "^fylkbatch \($site/fylk/_lib/libfylkbatch\.so\.$abi\)$" "$out"
expect "python -m fylk --version in the venv" "^height grid $site/fylk/_data/LUVREF96\.BIN$" "$out"
echo "$out" | sed 's/^/  /'
# Arrays through the wheel's batch engine, with Debian's numpy where it is
# installed (seen through a venv with the system's site packages).
if /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  step "arrays through the wheel's batch engine, with the system's numpy"
  /usr/bin/python3 -m venv --system-site-packages "$work/venv-numpy"
  "$work/venv-numpy/bin/pip" install -q --no-index "${wheels[0]}" || fail "pip install of the wheel failed"
  out=$("${clean_env[@]}" "$work/venv-numpy/bin/python" -c '
import numpy, fylk
lib = fylk.Library("old")
out = lib.transform(1, 22, numpy.array([[50157.292, -17879.711, 12.4]] * 4), workers=2)
print(numpy.round(out.points[:, 0], 3).tolist(), out.code.tolist(), fylk.arrays.find_engine(lib.path))
')
  expect "arrays with the wheel" "^\[6483496\.614, 6483496\.614, 6483496\.614, 6483496\.614\] \[0, 0, 0, 0\] .*/fylk/_lib/libfylkbatch\.so\.$abi$" "$out"
else
  step "numpy not installed for /usr/bin/python3: the wheel's arrays are not tried"
fi
