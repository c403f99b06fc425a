#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), builds the
# program and starts it with the given arguments. KVQ5_GAME_PATH, when set,
# names the folder that holds the title's GameData and FEData. Everything
# before the program starts writes to standard error, so the program's
# standard output is its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-build.sh open-driftmoor
exec build/open-driftmoor/open-driftmoor "$@"
