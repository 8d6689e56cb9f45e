#!/usr/bin/env bash
# Builds coldcalc and the benchmark, and runs it against dialog's range box
# at 80x25. Installs the Debian packages it needs when run as root (dialog,
# valgrind and strace among them); otherwise names them and stops.
#
#   bench/run.sh                  the whole benchmark (about two minutes)
#   bench/run.sh --no-callgrind   without the instruction counts
#
# The table goes to standard output and to build/bench/results.txt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
need_packages "for the benchmark" cmake ninja-build g++ pkg-config libvterm-dev dialog valgrind strace

echo "== bench build"
cmake -S . -B build/bench -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOLDCALC_TESTS=OFF -DCOLDCALC_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target peer_bench coldcalc

echo "== dialog $(dialog --version 2>&1 | head -n 1), valgrind $(valgrind --version)"
build/bench/bench/peer_bench "$@" | tee build/bench/results.txt
