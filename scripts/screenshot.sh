#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the editor with program 6 ("Master EQ") and
# the analysers' spectrum of a few seconds of pink noise, drawn offscreen by
# the command-line host. The plug-in reads no stored Init preset here: its
# configuration folder is a fresh, empty one.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TONALITH_BUILD_ROOT:-$here/build}/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tonalith-host -j "${TONALITH_JOBS:-$(nproc)}"
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
mkdir -p "$here/docs"
XDG_CONFIG_HOME="$config" "$build/tools/tonalith-host" screenshot "$here/docs/screenshot.png" --program 6 --feed 4
