#!/usr/bin/env bash
# Installs the Debian packages of the named parts that this machine lacks, with
# apt-get: directly as root, through sudo otherwise; nothing when all are
# present; one `apt-get update` before the install.  When it cannot install
# (no root and no sudo without a password, no network, a package the
# registry does not have), it names the missing packages and the command that
# installs them, and exits 1.
#
#   scripts/install-packages.sh [PART...]      (default: every part but fuzz and package)
#   scripts/install-packages.sh --list [PART...]
#
# The parts, and the table of optional parts in docs/hosts.md, list the same packages.
set -euo pipefail

declare -A parts=(
  [build]="cmake g++ make binutils pkg-config"
  [tests]="libgtest-dev libgmock-dev libgeographiclib-dev proj-data python3"
  [bench]="libbenchmark-dev libproj-dev"
  [proj]="proj-bin proj-data"
  [man]="man-db groff-base"
  [gis]="libgdal-dev libproj-dev gdal-bin python3-gdal"
  [python]="python3-numpy python3-pandas python3-dask python3-distributed python3-pyproj"
  [geopandas]="python3-geopandas python3-shapely python3-matplotlib"
  [qgis]="qgis python3-qgis qgis-providers"
  [serve]="libcpp-httplib-dev nlohmann-json3-dev chromium npm"
  [fuzz]="clang libclang-rt-14-dev"
  [package]="debhelper dh-python dpkg-dev lintian cmake g++ binutils pkg-config libgdal-dev libproj-dev gdal-bin libcpp-httplib-dev nlohmann-json3-dev python3 python3-build python3-setuptools python3-wheel python3-venv qgis"
)
default_parts=(build tests man bench proj gis python geopandas qgis serve)

list_only=0
if [[ ${1:-} == --list ]]; then list_only=1; shift; fi
(($#)) || set -- "${default_parts[@]}"

wanted=()
for part in "$@"; do
  [[ -v parts[$part] ]] || { echo "install-packages: unknown part '$part' (parts: ${!parts[*]})" >&2; exit 2; }
  for p in ${parts[$part]}; do
    [[ " ${wanted[*]} " == *" $p "* ]] || wanted+=("$p")
  done
done
if ((list_only)); then echo "${wanted[*]}"; exit 0; fi

missing=()
for p in "${wanted[@]}"; do
  # Debian's npm (and its nodejs) only where no npm is installed already: a
  # machine with Node.js from elsewhere keeps it.
  [[ $p == npm ]] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
cannot() {
  echo "install-packages: $1" >&2
  echo "install-packages: missing Debian packages: ${missing[*]}" >&2
  echo "install-packages: install them as root with: $command" >&2
  exit 1
}
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  cannot "not root, and sudo cannot be used without a password"
fi
command -v apt-get >/dev/null || cannot "apt-get not found (not a Debian system?)"

echo "install-packages: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >&2 || cannot "apt-get update failed (no network?)"
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2 \
  || cannot "apt-get install failed"
