#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need.
# Runs apt-get only when something is missing, so a second run costs nothing.
# The Windows cross toolchain and wine come too, unless TONALITH_WINDOWS=0.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libpango1.0-dev fonts-liberation2 fontconfig
  libx11-dev libxtst-dev xvfb xauth xdotool x11-utils openbox
  libfftw3-dev libsndfile1-dev
  clang libclang-rt-14-dev clang-format
  lv2-dev lilv-utils liblilv-dev sordi
  ardour
  zam-plugins
)
windows=0
if [ "${TONALITH_WINDOWS:-1}" != 0 ]; then
  windows=1
  # The posix thread model: the win32 one has no std::mutex. The FFT comes
  # from Debian's source package (apt-get source, which needs dpkg-dev).
  packages+=(mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 googletest dpkg-dev)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# Source packages need a deb-src entry; one stanza of our own beside the
# system's deb822 file, with the main archive's address and suites.
sources=/etc/apt/sources.list.d/debian.sources
own_sources=/etc/apt/sources.list.d/tonalith-deb-src.sources
need_update=0
if [ "$windows" = 1 ] && [ ! -e "$own_sources" ] && ! apt-cache showsrc kissfft >/dev/null 2>&1 \
   && [ -r "$sources" ]; then
  stanza="$(awk 'BEGIN { RS = "" } /Types:[^\n]*deb/ && !/security/ { print; exit }' "$sources" \
    | grep -E '^(URIs|Suites|Components|Signed-By):')"
  if [ -n "$stanza" ]; then
    echo "setup: adding deb-src entries ($own_sources)"
    printf 'Types: deb-src\n%s\n' "$stanza" | "${sudo_cmd[@]}" tee "$own_sources" >/dev/null
    need_update=1
  fi
fi
# A machine with the one-line format instead: the same entries as deb-src.
own_list=/etc/apt/sources.list.d/tonalith-deb-src.list
if [ "$windows" = 1 ] && [ ! -e "$own_sources" ] && [ ! -e "$own_list" ] && [ -r /etc/apt/sources.list ] \
   && ! apt-cache showsrc kissfft >/dev/null 2>&1; then
  lines="$(grep -E '^deb[[:space:]]' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' || true)"
  if [ -n "$lines" ]; then
    echo "setup: adding deb-src entries ($own_list)"
    printf '%s\n' "$lines" | "${sudo_cmd[@]}" tee "$own_list" >/dev/null
    need_update=1
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  if [ "$need_update" = 1 ]; then "${sudo_cmd[@]}" apt-get update -qq; fi
  exit 0
fi

echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
