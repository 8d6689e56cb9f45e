#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds coldcalc and the benchmark, and runs it against two peer programs,
# dialog's range box and whiptail's radio list, at 80x25, 132x43, 200x60 and
# 400x120. Installs the Debian packages it needs when run as root (dialog,
# whiptail, valgrind and strace among them); otherwise names them and stops.
#
#   bench/run.sh                   the whole benchmark (about 65 seconds on
#                                  15 cores; every session at once)
#   bench/run.sh --no-callgrind    without the instruction counts
#   bench/run.sh --sizes 80x25     at one size only
#
# The tables go to standard output and to build/bench/results.txt. A missed
# budget is printed as such; it never fails the run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
need_packages "for the benchmark" cmake ninja-build g++ pkg-config libvterm-dev dialog whiptail valgrind strace

echo "== bench build"
cmake -S . -B build/bench -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOLDCALC_TESTS=OFF -DCOLDCALC_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target peer_bench coldcalc

echo "== dialog $(dialog --version 2>&1 | head -n 1), whiptail $(dpkg-query -W -f='${Version}' whiptail)," \
  "valgrind $(valgrind --version), $(nproc) cores"
start=$(date +%s)
build/bench/bench/peer_bench "$@" | tee build/bench/results.txt
echo "== bench/run.sh: $(($(date +%s) - start)) s"
