#!/usr/bin/env bash
# Sets up, builds and installs Tonalith.so, the LV2 bundle Tonalith.lv2, the
# VST3 bundle Tonalith.vst3 and the CLAP module Tonalith.clap, then runs the
# demo: the
# command-line host loads the installed module through its entry point,
# prints its identity and renders a generated stereo signal through it.
# Then builds the Windows modules build/windows/Tonalith.dll,
# build/windows/vst3/Tonalith.vst3 and build/windows/clap/Tonalith.clap (not
# installed).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"

build="${TONALITH_BUILD_DIR:-$here/build/release}"
vst_dir="${TONALITH_VST_DIR:-$HOME/.vst}"
lv2_dir="${TONALITH_LV2_DIR:-$HOME/.lv2}"
vst3_dir="${TONALITH_VST3_DIR:-$HOME/.vst3}"
clap_dir="${TONALITH_CLAP_DIR:-$HOME/.clap}"
jobs="$(nproc)"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target Tonalith TonalithLV2 TonalithVST3 TonalithCLAP tonalith-host -j "$jobs"

mkdir -p "$vst_dir"
install -m 0644 "$build/Tonalith.so" "$vst_dir/Tonalith.so"
echo "installed $vst_dir/Tonalith.so"

# A bundle is replaced whole, so that no file of an older one stays.
install_bundle() {
  mkdir -p "$2"
  rm -rf "$2/$(basename "$1").new"
  cp -R "$1" "$2/$(basename "$1").new"
  rm -rf "${2:?}/$(basename "$1")"
  mv "$2/$(basename "$1").new" "$2/$(basename "$1")"
  echo "installed $2/$(basename "$1")"
}
install_bundle "$build/lv2/Tonalith.lv2" "$lv2_dir"
install_bundle "$build/vst3/Tonalith.vst3" "$vst3_dir"

mkdir -p "$clap_dir"
install -m 0644 "$build/clap/Tonalith.clap" "$clap_dir/Tonalith.clap"
echo "installed $clap_dir/Tonalith.clap"

host="$build/tools/tonalith-host"
out="${TONALITH_DEMO_DIR:-$here/build/demo}"
mkdir -p "$out"
"$host" generate "$out/input.wav" --seconds 3 --rate 48000
"$host" info "$vst_dir/Tonalith.so" --brief
"$host" render "$vst_dir/Tonalith.so" "$out/input.wav" "$out/output.wav" --rate 48000 --program "Master EQ"
echo "demo: rendered $out/output.wav"

# The Windows module too, when the cross toolchain is there (the set-up
# installs it unless TONALITH_WINDOWS=0).
if [ "${TONALITH_WINDOWS:-1}" != 0 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  TONALITH_BUILD_ROOT="$(dirname "$build")" bash "$here/scripts/windows.sh" build
fi
