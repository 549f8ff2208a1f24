#!/usr/bin/env bash
# Sets up, builds and installs Tonalith.so, then runs the demo: the
# command-line host loads the installed module through its entry point,
# prints its identity and renders a generated stereo signal through it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"

build="${TONALITH_BUILD_DIR:-$here/build/release}"
vst_dir="${TONALITH_VST_DIR:-$HOME/.vst}"
jobs="$(nproc)"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target Tonalith tonalith-host -j "$jobs"

mkdir -p "$vst_dir"
install -m 0644 "$build/Tonalith.so" "$vst_dir/Tonalith.so"
echo "installed $vst_dir/Tonalith.so"

host="$build/tools/tonalith-host"
out="${TONALITH_DEMO_DIR:-$here/build/demo}"
mkdir -p "$out"
"$host" generate "$out/input.wav" --seconds 3 --rate 48000
"$host" info "$vst_dir/Tonalith.so" --brief
"$host" render "$vst_dir/Tonalith.so" "$out/input.wav" "$out/output.wav" --rate 48000 --program "Master EQ"
echo "demo: rendered $out/output.wav"
