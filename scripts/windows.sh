#!/usr/bin/env bash
# Cross-builds Tonalith.dll, tonalith-winhost.exe and the tests for Windows
# x86-64 with mingw-w64, and runs the tests under wine:
#   bash scripts/windows.sh          build and test
#   bash scripts/windows.sh build    build only
# Into $TONALITH_BUILD_ROOT/windows (build/windows by default). The DLL is
# compared with the Linux module of $TONALITH_BUILD_ROOT/release when that
# tree has been built. Needs the cross toolchain and wine (scripts/setup.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${TONALITH_BUILD_ROOT:-$here/build}"
dir="$root/windows"
linux="${TONALITH_LINUX_BUILD:-$root/release}"
jobs="${TONALITH_JOBS:-$(nproc)}"  # TONALITH_JOBS: fewer on a shared machine
mode="${1:-test}"

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "windows: no mingw-w64 cross compiler (scripts/setup.sh installs it)" >&2
  exit 1
fi
configure=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release)
if [ "$mode" = build ]; then configure+=(-DTONALITH_TESTS=OFF); else configure+=(-DTONALITH_TESTS=ON); fi
if [ -x "$linux/tools/tonalith-host" ] && [ -e "$linux/Tonalith.so" ]; then
  configure+=(-DTONALITH_LINUX_BUILD="$linux")
fi
cmake -S "$here" -B "$dir" "${configure[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
echo "windows: built $dir/Tonalith.dll, $dir/vst3/Tonalith.vst3 and $dir/clap/Tonalith.clap"
[ "$mode" = build ] && exit 0

# A prefix of the build tree's own, quiet, with one server kept alive for
# the whole run (a cold start costs half a second per test program).
export WINEPREFIX="${TONALITH_WINEPREFIX:-$dir/wine-prefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=wineserver
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if [ -x "$candidate" ]; then wineserver="$candidate"; break; fi
done

# One X display for the whole run (wine fixes its display with the first
# window): a free one of :160..:169.
xvfb=""
display=""
for n in $(seq 160 169); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display="$n"; break; fi
done
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -n "$display" ] && command -v Xvfb >/dev/null; then
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
fi
"$dir/wine-run.sh" --prepare
# A server that the build's test discovery started (not persistent, and on no
# display) ends first.
timeout 30 "$wineserver" -w 2>/dev/null || "$wineserver" -k 2>/dev/null || true
"$wineserver" -p

# The long run covers ten minutes of audio here (wine's maths is slower);
# the Linux trees run the hour.
export TONALITH_LONG_RUN_SECONDS="${TONALITH_LONG_RUN_SECONDS:-600}"
echo "== windows (under wine)"
(cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
