#!/bin/sh
# The Windows DLL against the Linux module: the same input rendered by both
# (Tonalith.so through tonalith-host, Tonalith.dll through tonalith-winhost
# under wine) must agree within 1e-6 at every sample, the factory banks both
# write must be byte-identical, and the DLL must load, render and unload
# twenty times. Prints the largest difference of each render.
#   compareWithLinux.sh LINUX_BUILD WINE_RUNNER WINHOST.exe Tonalith.dll WORK_FOLDER
set -eu
linux="$1" run="$2" winhost="$3" dll="$4" work="$5"
host="$linux/tools/tonalith-host"
module="$linux/Tonalith.so"
for f in "$host" "$module"; do
  [ -e "$f" ] || { echo "missing $f: build the Linux tree first"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/linux-config"
# Neither side may start from a stored Init preset of the machine.
export XDG_CONFIG_HOME="$work/linux-config"
# Windows programs get Windows paths (wine maps Z: to /).
win() { echo "Z:$1"; }

# The same input for both: raw floats (the host writes them for *.f32).
"$host" generate "$work/in.f32" --seconds 2 --rate 48000 >/dev/null

status=0
# Programs through the filters, mid/side, oversampling and clipping, at three
# rates and odd block sizes: within 1e-6 (every one is bit-identical today:
# the filters are designed with maths-library values that agree, and the
# clipper's drift turns by multiplications instead of calling sin).
for case in "0 48000 512 1e-6" "1 48000 512 1e-6" "3 44100 37 1e-6" "7 48000 100 1e-6" \
  "6 48000 512 1e-6 Clip_Type=Off" "6 48000 512 1e-6 Oversample=1x" "6 48000 512 1e-6" "6 96000 4096 1e-6"; do
  set -- $case
  program="$1" rate="$2" block="$3" tolerance="$4"
  setting="$(echo "${5:-}" | tr _ ' ')"
  name="p$program-$rate-$block$(echo "${5:-}" | tr -c 'A-Za-z0-9\n' -)"
  set -- --program "$program" --rate "$rate" --block "$block"
  if [ -n "$setting" ]; then set -- "$@" --param "$setting"; fi
  "$host" render "$module" "$work/in.f32" "$work/$name-linux.f32" "$@" >/dev/null
  "$run" "$winhost" render "$(win "$dll")" "$(win "$work/in.f32")" "$(win "$work/$name-windows.f32")" "$@" \
    >/dev/null
  printf '%s: ' "program $program${setting:+ ($setting)} at $rate Hz, blocks of $block, within $tolerance"
  "$run" "$winhost" compare "$(win "$work/$name-linux.f32")" "$(win "$work/$name-windows.f32")" \
    --tolerance "$tolerance" || status=1
done

"$host" save-bank "$module" "$work/linux.fxb" >/dev/null
"$run" "$winhost" save-bank "$(win "$dll")" "$(win "$work/windows.fxb")" >/dev/null
if cmp "$work/linux.fxb" "$work/windows.fxb"; then
  echo "factory banks: byte-identical ($(wc -c <"$work/linux.fxb") bytes)"
else
  echo "factory banks differ"
  status=1
fi

"$run" "$winhost" cycle "$(win "$dll")" --times 20 || status=1
exit $status
