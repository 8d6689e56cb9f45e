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

packages=(cmake ninja-build g++ pkg-config libvterm-dev dialog valgrind strace)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are needed for the benchmark: ${missing[*]}" >&2
    echo "Install them as root (sudo apt-get install ${missing[*]}) and run this again." >&2
    exit 1
  fi
fi

echo "== bench build"
cmake -S . -B build/bench -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOLDCALC_TESTS=OFF -DCOLDCALC_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target peer_bench coldcalc

echo "== dialog $(dialog --version 2>&1 | head -n 1), valgrind $(valgrind --version)"
build/bench/bench/peer_bench "$@" | tee build/bench/results.txt
