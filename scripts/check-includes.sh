#!/usr/bin/env bash
# Fails when an #include points up the layers, naming the file and the line.
#
# Bottom to top: os, platform/fft, toolkit, dsp, engine, ui/display,
# ui/editor, the format adapters (formats/: vst2 with the module's entry point,
# vst3, clap, lv2), and tools/, tests/ and bench/ on top, which may include
# anything. A file may include its own layer and those below. Besides:
#  - the entry point (formats/vst2/vstPluginMain.cpp) reaches the effect only
#    through the factory's declaration (formats/vst2/vstPluginFactory.h);
#  - engine/ knows no user interface and no plug-in format: nothing of the
#    toolkit or formats/ (nor of ui/, which lies above it);
#  - ui/ reads the engine through its contract alone: brEffectInterface.h,
#    brEditorHost.h and brParameterLayout.h.
#  - the binary interfaces of VST3 and CLAP (formats/vst3/vst3Interface.h,
#    formats/clap/clapInterface.h) are self-contained: they include their own
#    folder and os/, nothing else of ours.
# Only quoted includes count; a path is taken from the repository root, else
# from the including file's folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')
else
  files=$(find . -path ./build -prune -o -path ./.git -prune -o \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print | sed 's#^\./##')
fi
# Files that exist (a deletion not yet committed is still listed by git).
files=$(for f in $files; do [ -f "$f" ] && echo "$f"; done)
[ -n "$files" ] || { echo "check-includes: no sources found under $root" >&2; exit 1; }

# One line per include: file, line number, included path.
# shellcheck disable=SC2086
grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' $files /dev/null |
  sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1 \2 \3/' |
  awk -v list="$files" '
    BEGIN {
      n = split(list, all, "\n")
      for (i = 1; i <= n; i++) known[all[i]] = 1
      n = split("os platform/fft toolkit dsp engine ui/display ui/editor formats top", names, " ")
      for (i = 1; i <= n; i++) rank[names[i]] = i
    }
    function layer(path) {
      if (path ~ /^formats\//) return "formats"
      if (path ~ /^(platform\/fft|ui\/display|ui\/editor)\//) { split(path, p, "/"); return p[1] "/" p[2] }
      if (path ~ /^(os|dsp|toolkit|engine)\//) { split(path, p, "/"); return p[1] }
      if (path ~ /^(tools|tests|bench)\//) return "top"
      return ""
    }
    function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
    {
      file = $1; line = $2; target = $3
      from = layer(file)
      if (from == "") { printf "%s: not in any layer (scripts/check-includes.sh lists them)\n", file; bad++; next }
      if (!(target in known)) {
        local = folder(file) "/" target
        if (local in known) target = local
        else next  # not ours (the compiler reports a missing one)
      }
      to = layer(target)
      if (to == "") { printf "%s:%s: #include \"%s\": not in any layer\n", file, line, $3; bad++; next }
      why = ""
      if (rank[to] > rank[from]) why = "points up from " from " to " to
      else if (file == "formats/vst2/vstPluginMain.cpp" && target != "formats/vst2/vstPluginFactory.h")
        why = "the entry point knows only the factory declaration, formats/vst2/vstPluginFactory.h"
      else if (from == "engine" && (to == "toolkit" || to == "formats"))
        why = "the engine includes no user interface and no plug-in format"
      else if (from ~ /^ui\// && to == "engine" && target !~ /^engine\/(brEffectInterface|brEditorHost|brParameterLayout)\.h$/)
        why = "the user interface reads the engine through its contract alone"
      else if (file ~ /^formats\/(vst3\/vst3|clap\/clap)Interface\.h$/ && to != "os" && folder(target) != folder(file))
        why = "the VST3 and CLAP interfaces include only their own folder and os/"
      if (why != "") { printf "%s:%s: #include \"%s\": %s\n", file, line, $3, why; bad++ }
    }
    END {
      if (bad) { printf "check-includes: %d include(s) against the layers\n", bad; exit 1 }
    }'
echo "check-includes: every include points down"
