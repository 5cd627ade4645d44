#!/usr/bin/env bash
# The test command: installs the Debian packages that the suite needs (nothing
# when all are present; scripts/install-packages.sh) and then builds and runs
# the whole suite with every optional part required (the test preset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh
exec cmake --workflow --preset test
