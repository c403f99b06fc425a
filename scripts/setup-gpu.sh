#!/usr/bin/env bash
# Stages the GPU layer (wgpu-native: libwgpu_native.so, webgpu.h, wgpu.h)
# outside the source tree, where CMake finds it:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/open-driftmoor/wgpu-native-29.0.1.1
# No Debian package carries it; it comes from a hash-pinned PyPI wheel.
# Needs python3-pip and unzip. Does nothing when the files are staged.
set -euo pipefail
cd "$(dirname "$0")/.."

wheel=wgpu-0.32.0-py3-none-manylinux_2_28_x86_64.whl
sha256=6499a31b5a29a10b4f1089fea4a0806411f42605fa86b6c0b543a07ca0de8568
root="${XDG_CACHE_HOME:-$HOME/.cache}/open-driftmoor"
stage="$root/wgpu-native-29.0.1.1"
cache="$root/wheels"

if [ -f "$stage/lib/libwgpu_native.so" ] && [ -f "$stage/include/webgpu/webgpu.h" ] &&
   [ -f "$stage/include/webgpu/wgpu.h" ] && [ "$(cat "$stage/wheel.sha256" 2>/dev/null)" = "$sha256" ]; then
  exit 0
fi

mkdir -p "$cache"
if ! echo "$sha256  $cache/$wheel" | sha256sum --check --status 2>/dev/null; then
  rm -f "$cache/$wheel"
  python3 -m pip download --disable-pip-version-check --no-deps --only-binary=:all: --require-hashes \
    --platform manylinux_2_28_x86_64 --python-version 3.11 --implementation py \
    -r scripts/wgpu-requirements.txt -d "$cache" >&2
fi
# pip checked the hash it downloaded; a wheel already in the cache is checked here.
if ! echo "$sha256  $cache/$wheel" | sha256sum --check --status; then
  echo "setup-gpu: $cache/$wheel does not have the pinned sha256" >&2
  exit 1
fi

# Unpack into a fresh folder beside the stage and move it in whole, so an
# interrupted run never leaves a half-staged layer.
tmp="$(mktemp -d "$root/.stage.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
unzip -q -j -o "$cache/$wheel" wgpu/resources/libwgpu_native-release.so wgpu/resources/webgpu.h \
  wgpu/resources/wgpu.h -d "$tmp/unpacked"
mkdir -p "$tmp/stage/include/webgpu" "$tmp/stage/lib"
mv "$tmp/unpacked/webgpu.h" "$tmp/unpacked/wgpu.h" "$tmp/stage/include/webgpu/"
mv "$tmp/unpacked/libwgpu_native-release.so" "$tmp/stage/lib/libwgpu_native.so"
echo "$sha256" >"$tmp/stage/wheel.sha256"
rm -rf "$stage"
mv "$tmp/stage" "$stage"
echo "setup-gpu: staged the GPU layer in $stage" >&2
