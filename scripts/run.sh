#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), builds the
# program and starts it with the given arguments. KVQ5_GAME_PATH, when set,
# names the folder that holds the title's GameData and FEData. Everything
# before the program starts writes to standard error, so the program's
# standard output is its own.
set -euo pipefail
cd "$(dirname "$0")/.."

# The package list is the one CI installs.
eval "$(sed -n '/^packages=(/,/)/p' .ci/run)"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # Another package manager may hold the dpkg lock: wait for it.
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update >&2
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 \
    install -y --no-install-recommends "${missing[@]}" >&2
fi

scripts/setup-gpu.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target open-driftmoor >&2
exec build/open-driftmoor/open-driftmoor "$@"
