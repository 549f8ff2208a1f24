#!/usr/bin/env bash
# Checks that every include points down the layers, sets up, checks that
# every C++ file is in the house style, then builds and runs the whole test
# suite three times: a release build, a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threading tests
# under ThreadSanitizer; then, when the cross toolchain is installed (the
# set-up installs it unless TONALITH_WINDOWS=0), the Windows build's tests
# under wine (scripts/windows.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/check-includes.sh"
bash "$here/scripts/setup.sh"
bash "$here/scripts/check-format.sh"
jobs="$(nproc)"
root="${TONALITH_BUILD_ROOT:-$here/build}"

run_tree() {
  local dir="$1" label="$2"; shift 2
  echo "== $label"
  cmake -S "$here" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
}

# Tests that need no X server of their own start Xvfb themselves when they need one.
# The Ardour session tests skip where Ardour is missing, but not here:
# setup.sh installs it.
export TONALITH_REQUIRE_ARDOUR=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_tree "$root/release" "release" -DCMAKE_BUILD_TYPE=Release
# The hour-long run is shortened where the sanitizers slow everything down.
TONALITH_LONG_RUN_SECONDS=60 run_tree "$root/asan" "address and undefined-behaviour sanitizers" \
  -DCMAKE_BUILD_TYPE=Debug -DTONALITH_SANITIZE=address,undefined
run_tree "$root/tsan" "thread sanitizer" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALITH_SANITIZE=thread -DTONALITH_THREADS_ONLY=ON

if [ "${TONALITH_WINDOWS:-1}" != 0 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  TONALITH_BUILD_ROOT="$root" bash "$here/scripts/windows.sh"
fi

if [ -x "$here/tests/fuzz/run.sh" ]; then
  echo "== fuzzing (bounded)"
  bash "$here/tests/fuzz/run.sh"
fi
echo "all tests passed"
