#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), stages the GPU
# layer and builds the given targets into build/: scripts/ensure-build.sh
# TARGET... Everything goes to standard error. KVQ_BUILD_JOBS sets the
# number of parallel jobs (default: every core).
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

scripts/setup-gpu.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${KVQ_BUILD_JOBS:-$(nproc)}" --target "$@" >&2
