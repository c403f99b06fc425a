#!/usr/bin/env bash
# Fuzzes one reader with AFL++ for a while:
#
#   scripts/fuzz.sh READER SECONDS     (READER: a harness name, e.g. refpack, crp_file)
#
# Builds the AFL++ flavour of the harness into build-afl/ and runs afl-fuzz
# from the harness's seed corpus. Findings land in build-afl/fuzz-out/READER/;
# replay one with the harness in build/ (`build/fuzz/READER.program` names it)
# and, once it is mended, keep it in the harness's corpus folder as
# regress-<what>.
# Needs Debian's afl++ package; CI never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
  echo "usage: $0 READER SECONDS" >&2
  exit 2
fi
reader=$1
seconds=$2
command -v afl-fuzz >/dev/null || { echo "afl-fuzz not found: apt-get install afl++" >&2; exit 2; }

# The GCC plugin of afl-g++-fast (persistent mode) refuses Debian 12's gcc-12
# ("GCC and plugin have incompatible versions"), and clang cannot compile
# libstdc++ 12's std::expected. Where the plugin loads, use it; else the
# package's classic instrumentation (AFL_CC_COMPILER=GCC afl-c++), which has
# no persistent mode: the harness then reads one file per run.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' >"$probe/p.cpp"
if afl-g++-fast "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 && [ -x "$probe/p" ]; then
  cxx=afl-g++-fast
  persistent=ON
  target_args=()
else
  export AFL_CC_COMPILER=GCC
  cxx=afl-c++
  persistent=OFF
  target_args=(@@)
fi
echo "fuzz.sh: building with $cxx (persistent mode $persistent)"

build=build-afl
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKVQ_FUZZ_PERSISTENT="$persistent" -DKVQ_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "fuzz_$reader" -j 4

corpus_file=$build/fuzz/$reader.corpus
[ -f "$corpus_file" ] || { echo "no harness named $reader" >&2; exit 2; }
corpus=$(cat "$corpus_file")
program=$(cat "$build/fuzz/$reader.program")
out=$build/fuzz-out/$reader
mkdir -p "$out"

# A machine set up for other work may not route core dumps or scale CPUs as
# AFL++ prefers; neither changes what it finds.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
# An existing output folder resumes the earlier run.
input=$corpus
[ -d "$out/default/queue" ] && input=-
afl-fuzz -i "$input" -o "$out" -V "$seconds" -t 2000 -m none -- \
  "$program" "${target_args[@]}"

found=$(find "$out/default/crashes" "$out/default/hangs" -type f ! -name README.txt 2>/dev/null | wc -l)
echo "fuzz.sh: $reader: $found crashing or hanging inputs under $out/default"
[ "$found" -eq 0 ]
