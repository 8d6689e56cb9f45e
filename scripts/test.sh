#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test command: installs the Debian packages the tests need (when run as
# root and they are missing), checks every source, script and build file for
# its licence identifier and every C++ source for its layout (.clang-format),
# then builds with g++, with clang++ and with clang++
# on libc++ and runs every test (among them install_test, which installs the
# build, makes the Debian package and runs lintian on it), then builds and
# runs the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each fuzz target briefly from its
# committed corpus. It ends by naming each test that skipped itself, in
# which build, and why (scripts/skipped.sh).
#
#   scripts/test.sh            everything
#   FUZZ_SECONDS=300 scripts/test.sh   fuzz longer
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-20}

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
need_packages "to run the tests" cmake ninja-build g++ clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev \
  libgtest-dev googletest libvterm-dev pkg-config git groff-base man-db dpkg-dev file lintian \
  xvfb xterm xdotool xauth xfonts-base xfce4-terminal dbus clang-format-14

echo "== licence identifiers"
scripts/spdx.sh check

echo "== layout of the C++ sources"
scripts/format.sh --check

skipped=()  # "build: test: reason", for the summary
build_and_test() {  # name, then cmake options
  local name=$1 line
  shift
  echo "== $name build"
  cmake -S . -B "build/$name" -G Ninja -DCOLDCALC_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  echo "== $name tests"
  (cd "build/$name" && ctest --output-on-failure -j "$jobs" --timeout 300)
  while IFS= read -r line; do skipped+=("$name build: $line"); done < <(scripts/skipped.sh "build/$name")
}

build_and_test gcc -DCMAKE_CXX_COMPILER=g++
build_and_test clang -DCMAKE_CXX_COMPILER=clang++
# libc++ in place of libstdc++; Debian's GoogleTest is built for libstdc++, so
# this build compiles GoogleTest from its sources.
build_and_test libcxx -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DCOLDCALC_GTEST_SOURCE_DIR=/usr/src/googletest
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCOLDCALC_SANITIZE=ON

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz build"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCOLDCALC_WERROR=ON \
    -DCOLDCALC_FUZZ=ON -DCOLDCALC_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  for target in build/fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target" _fuzz)
    work=$(mktemp -d)
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
    echo "== fuzz $name for ${fuzz_seconds}s"
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" 2>&1 | tail -n 3
    rm -rf "$work"
  done
fi
if ((${#skipped[@]})); then
  echo "== skipped, with the reason each test gave:"
  printf '   %s\n' "${skipped[@]}"
  echo "== all tests passed but the ${#skipped[@]} skipped above"
else
  echo "== all tests passed, none skipped"
fi
